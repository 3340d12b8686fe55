// What the Bluetooth task makes of each read from the module: in command mode the bytes are
// the module's answers and link events, in data mode the link's payload, with the module's own
// markers in between:
//
//   "RFCOMM "     command mode   a link opened; its payload starts 9 bytes after the marker's
//                                start (after the blank, CR and LF that end the event line)
//   "NO CARRIER"  command mode   the link is gone
//   "NO CARRIER"  data mode      the link's data ends; the payload before it is kept (unless the
//                                read before was not payload: the module's protocol drops it)
//   "READY."      data mode,     the escape was answered: the module is in command mode; the
//                 escape pending payload of that read is dropped, as the protocol does
//
// A marker may arrive cut across reads, as a serial line delivers short reads: command-mode
// bytes are searched together with the end of the previous read, and in data mode the bytes at
// the end of a read that may begin a marker are held back until the next read shows what they
// are (or, when none comes, released as payload by the task).
//
// The scanner owns the receive buffer (nothing is allocated per read). It is used by one
// thread, the task; it changes the link flags and hands everything else to its sink.
#pragma once

#include <cstddef>

#include "bluetooth/link_flags.h"

namespace orv::bluetooth {

// Where the scanner's results go: the task's ring, answer buffer and callback.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // The module's command-mode output, for the answer buffer.
  virtual void answer(const char* data, std::size_t size) = 0;
  // Payload for the ring, all of it, waiting for room as needed; false: stop (shut-down).
  virtual bool payload(const char* data, std::size_t size) = 0;
  // A link opened or data mode was re-selected: the ring starts afresh.
  virtual void restart_ring() = 0;
  // `data_ending` was just set: with the ring empty the link is over at once.
  virtual void data_ended() = 0;
  // `connected` or `escaped` changed.
  virtual void link_changed() = 0;
  // A link opened or was re-selected and its first payload is in the ring: the callback.
  virtual void notify_link() = 0;
};

class ChunkScanner {
 public:
  static constexpr std::size_t kReadSize = 4096;

  ChunkScanner(LinkFlags& flags, ChunkSink& sink) : flags_(flags), sink_(sink) {}
  ChunkScanner(const ChunkScanner&) = delete;
  ChunkScanner& operator=(const ChunkScanner&) = delete;

  // Where the next read goes: kReadSize bytes.
  char* input() { return buffer_ + kHeadRoom; }
  // Handles the `size` bytes just read into input(). False when the sink asked to stop.
  bool handle(std::size_t size);
  // Whether bytes that may begin a marker are held back.
  bool holding() const { return held_ > 0; }
  // Nothing more came: the held bytes are what they looked like at first. False: stop.
  bool release_held();

 private:
  enum class Mode { kCommand, kData };
  // Room before the input for the held bytes, and the longest marker minus one.
  static constexpr std::size_t kHeadRoom = 16;
  static constexpr std::size_t kCarry = 9;

  bool data_segment(const char*& data, std::size_t& size, Mode& mode, std::size_t& skip_marker);
  void command_segment(const char*& data, std::size_t& size, std::size_t skip_marker, Mode& mode);
  std::size_t possible_marker_start(const char* data, std::size_t size) const;

  LinkFlags& flags_;
  ChunkSink& sink_;
  char buffer_[kHeadRoom + kReadSize] = {};
  char held_bytes_[kHeadRoom] = {};
  std::size_t held_ = 0;
  char carry_[kCarry] = {};  // the end of the last command-mode read
  std::size_t carry_size_ = 0;
  char scratch_[kCarry + kHeadRoom + kReadSize] = {};
  std::size_t skip_ = 0;  // bytes of a link event line still to come before its payload
  bool previous_was_data_ = true;
  int opened_ = 0;  // links opened or re-selected in this read: callbacks due
};

}  // namespace orv::bluetooth
