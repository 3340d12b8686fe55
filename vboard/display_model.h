// The board's 128 x 64 display behind "/dev/display", as the API reaches it through the board's
// driver: a write-only device whose every write is announced by the select request (0x4004FF0A
// with a pointer to a 32-bit 0 for controller commands or 1 for display data).
//
// The controller decodes commands (page address B0+p, column nibbles 00+low and 10+high, contrast
// 81 followed by its value) and puts data bytes at the current page and column, one column of 8
// rows per byte with bit 0 on top, the column advancing after each byte; the result is the glass,
// which a test reads as pixels, pages or ASCII art, or exports as a PNG.
//
// The model counts what a correct user of the driver never does: a write not announced by a
// select since the previous write, data past column 127 (dropped), a command byte the controller
// does not know, an open that is not write-only (refused), a select request it does not take
// (refused). It keeps a transcript of every select and write with its time and thread, and the
// traffic (bytes, writes, selects) since a test last took it.
//
// Faults: the next open fails; the next N data writes are short; every write fails; every select
// fails. The glass can start with power-up garbage, so that a test sees which pages were sent.
//
// State is guarded by the model's own mutex; the display is never used in signal context.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vboard/device_model.h"
#include "vboard/display_glass.h"

namespace vboard {

class DisplayModel : public DeviceModel {
 public:
  static constexpr unsigned long kSelectRequest = 0x4004FF0AUL;
  static constexpr std::int32_t kSelectCommands = 0;
  static constexpr std::int32_t kSelectData = 1;

  struct Options {
    bool noisy_glass = false;  // power-up garbage on the glass instead of a dark one
    std::uint32_t noise_seed = 0x5EED;
    bool keep_transcript = true;  // false: a long run (a benchmark) keeps only the counters
  };

  using Clock = std::chrono::steady_clock;

  struct Event {
    enum Kind { kSelect, kWrite } kind;
    int fd;
    int open;                         // which open of the device: 1 for the first, 2 next...
    std::int32_t select;              // kSelect: the argument; kWrite: the mode written under
    std::vector<std::uint8_t> bytes;  // kWrite: what the caller handed over
    long result;                      // what the call returned (-errno on failure)
    Clock::time_point began;
    Clock::time_point ended;
    pthread_t thread;
  };

  struct Traffic {
    std::size_t bytes = 0;  // bytes the device took
    std::size_t writes = 0;
    std::size_t selects = 0;
    friend bool operator==(const Traffic& a, const Traffic& b) {
      return a.bytes == b.bytes && a.writes == b.writes && a.selects == b.selects;
    }
  };

  struct Breaches {
    int writes_without_select = 0;
    int data_past_last_column = 0;
    int unknown_commands = 0;
    int opens_not_write_only = 0;
    int refused_selects = 0;
    int total() const {
      return writes_without_select + data_past_last_column + unknown_commands +
             opens_not_write_only + refused_selects;
    }
  };

  DisplayModel() : DisplayModel(Options{}) {}
  explicit DisplayModel(Options options);

  // ---- The glass.
  Glass glass() const;
  bool pixel(int x, int y) const;
  Glass::Page page(int p) const;
  std::string ascii() const;
#if ORV_HAVE_PNG
  // The glass as a PNG file (glass_png.h). False with `error` set when it cannot be written.
  bool write_png(const std::string& path, std::string& error) const;
#endif
  // The contrast last set, if any.
  std::optional<std::uint8_t> contrast() const;

  // ---- Inspection.
  std::vector<Event> transcript() const;
  // Every write in order as {the mode it was written under (0 commands, 1 data), bytes...}: what
  // a byte-exact test compares.
  std::vector<std::vector<std::uint8_t>> selected_writes() const;
  // Traffic since the last call (or since the model was made), and the counters start again.
  Traffic take_traffic();
  Breaches breaches() const;
  int opens() const;

  // ---- Faults.
  void fail_next_open(int error);          // 0 lifts it
  void short_data_writes(unsigned count);  // each of the next `count` data writes takes half
  void fail_writes(bool fail);             // every write fails with EIO
  void fail_selects(bool fail);            // every select fails with EIO
  // The time the driver takes for a write: it returns only after it (real time, whatever the
  // board's time scale). 0 by default.
  void set_write_latency(std::chrono::microseconds latency);

  // ---- The device.
  int on_open(int fd, int flags) override;
  int on_close(int fd) override;
  ssize_t on_write(int fd, const void* buf, std::size_t count) override;
  int on_ioctl(int fd, unsigned long request, void* arg) override;

 private:
  void take_command(std::uint8_t byte);  // under mutex_
  void take_data(std::uint8_t byte);     // under mutex_
  void record(Event event);              // under mutex_
  int open_of(int fd) const;             // under mutex_

  mutable std::mutex mutex_;
  Glass glass_;
  int page_ = 0;
  int column_ = 0;
  bool contrast_value_next_ = false;
  std::optional<std::uint8_t> contrast_;
  std::int32_t mode_ = kSelectCommands;
  bool selected_since_write_ = false;
  bool keep_transcript_ = true;
  std::vector<Event> transcript_;
  Traffic traffic_;
  Breaches breaches_;
  int opens_ = 0;
  std::map<int, int> open_of_fd_;  // descriptors open now, with their open's number
  int open_error_ = 0;
  unsigned short_writes_ = 0;
  bool fail_writes_ = false;
  bool fail_selects_ = false;
  std::chrono::microseconds write_latency_{0};
};

// A transcript entry as one line, for failing assertions.
std::ostream& operator<<(std::ostream& out, const DisplayModel::Event& event);

}  // namespace vboard
