// How the GSM task sorts what it reads from the modem: answer bytes for the command in
// progress, user data of a connection, and the modem's result lines that change the link.
//
// Command mode: every byte is answer text (the waits search it as it grows) and is also cut into
// lines at CR or LF, which are classified. A "CONNECT" line switches to data mode after its line
// end (the LF after its CR is skipped, in this chunk or the next): what follows is user data. So
// does an "OK" while the caller resumes a paused call (a modem may answer "ATO" so).
//
// Data mode: every byte is user data except the modem's own result lines, which count only when
// framed as the modem frames them, "\r\n" text "\r\n": "NO CARRIER", "SHUTDOWN", "ERROR",
// "+WIPPEERCLOSE: ..." and, while an escape is pending, "OK". Letters of those words inside user
// data stay data. Bytes that may still become such a line (a chunk that ends in "\r\nNO CAR") are
// held back until the next chunk decides, or until `release_held` (the line went quiet). An end
// line switches to command mode; its text goes to the answer, the bytes after it are command
// mode's.
//
// The stream is owned by the one thread that reads the port; it allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::gsm {

enum class ModemLine : std::uint8_t {
  kOther,      // any other command-mode line
  kOk,         // "OK"
  kError,      // "ERROR" or "+CME ERROR: n"
  kConnect,    // "CONNECT", "CONNECT 9600": data mode follows
  kOnline,     // "OK" that resumed a paused call: data mode follows
  kNoCarrier,  // "NO CARRIER"
  kRing,       // "RING"
  kShutdown,   // "SHUTDOWN"
  kPeerClose,  // "+WIPPEERCLOSE: ..."
  kEscapeOk,   // the escape's "OK" in data mode: command mode follows
  kDataEnded,  // "NO CARRIER", "SHUTDOWN", "ERROR" or "+WIPPEERCLOSE:" framed in data mode
};

// What the stream hands on. Called on the reading thread, in the order of the bytes.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void answer(const char* bytes, std::size_t count) = 0;
  virtual void data(const char* bytes, std::size_t count) = 0;
  // A complete line of the modem, reported before its last bytes reach `answer`. `text` is the
  // line without its line end (at most ModemStream::kLineKept bytes of it); `answer_bytes` how
  // many answer bytes the line has, `unsent` how many of them `answer` has not had yet (a line
  // split across reads sent its start with the earlier read). Returns whether the line stays in
  // the answer: false drops its unsent bytes (the sink takes back the others). A data-mode end
  // line has no answer bytes yet: its text goes to `answer` after this call. For kDataEnded,
  // `ended` says which word: kNoCarrier, kShutdown, kError or kPeerClose.
  virtual bool line(ModemLine kind, ModemLine ended, const char* text, std::size_t length,
                    std::size_t answer_bytes, std::size_t unsent) = 0;
  // Read as the bytes come: whether "OK" ends data mode, whether "OK" resumes a call.
  virtual bool escape_pending() const = 0;
  virtual bool resuming() const = 0;
};

class ModemStream {
 public:
  static constexpr std::size_t kLineKept = 80;        // of a command-mode line, for its kind
  static constexpr std::size_t kEndArgumentMax = 32;  // "+WIPPEERCLOSE: " arguments
  static constexpr std::size_t kHeldMax = 64;         // longest possible framed end line

  explicit ModemStream(StreamSink& sink) : sink_(sink) {}

  // Starts afresh in `data_mode` (held bytes and a partial line are forgotten).
  void reset(bool data_mode);
  // Switches mode from outside (a caller's escape or dial outcome). Bytes held in data mode are
  // handed to command mode, where they may end a line.
  void set_data_mode(bool data_mode);
  bool data_mode() const { return data_mode_; }

  void feed(const char* bytes, std::size_t count);

  // Bytes of data held back as a possible end line.
  bool holding() const { return held_length_ > 0; }
  std::size_t held() const { return held_length_; }
  // The line went quiet: the held bytes are data after all.
  void release_held();

 private:
  enum class Match : std::uint8_t { kNo, kPartial, kComplete };

  std::size_t feed_command(const char* bytes, std::size_t count);
  std::size_t feed_data(const char* bytes, std::size_t count);
  bool end_command_line(std::size_t unsent);
  Match match_end_line(ModemLine& ended) const;
  void flush_answer(const char* bytes, std::size_t& run_start, std::size_t end);

  StreamSink& sink_;
  bool data_mode_ = false;
  bool skip_lf_ = false;  // a "CONNECT" line ended at CR: its LF is not data
  char line_[kLineKept] = {};
  std::size_t line_length_ = 0;        // bytes kept of the current line
  std::size_t line_answer_bytes_ = 0;  // answer bytes of the current line, all of them
  char held_[kHeldMax] = {};
  std::size_t held_length_ = 0;
};

}  // namespace orv::gsm
