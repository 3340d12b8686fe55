// A serial line of the board as a pseudo-terminal. The API opens the slave through its device
// path, so its terminal code runs for real; the master belongs to a module model or to a test.
// A pty keeps neither parity nor character size and has no modem lines, so the line records the
// settings it was asked for: those are what tests assert.
//
// The board passes the API's reads, writes, polls and flushes of the line through here, so the
// line counts its traffic (line_traffic.h) and can fail the API's writes on request.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "vboard/line_traffic.h"

namespace vboard {

// A fault on the API's writes to a line, as a failing UART driver shows it.
struct WriteFault {
  static constexpr int kForever = -1;
  enum class Kind {
    kShort,  // at most `max_bytes` of each write go through (0: none); the write returns that
    kError,  // nothing goes through; the write fails with `error`
  };
  Kind kind = Kind::kError;
  std::size_t max_bytes = 0;
  int error = EIO;
  int times = 1;  // the next `times` writes, or kForever

  static WriteFault short_write(std::size_t max_bytes, int times = 1) {
    return {Kind::kShort, max_bytes, 0, times};
  }
  static WriteFault io_error(int times = 1) { return {Kind::kError, 0, EIO, times}; }
};

class SerialLine {
 public:
  explicit SerialLine(std::string path);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  const std::string& path() const { return path_; }  // the board path, e.g. "/dev/ttyUSB4"
  const std::string& slave_name() const { return slave_name_; }
  int master_fd() const { return master_fd_.load(); }  // -1 after a hang-up

  // Whether the device node is there: an absent line cannot be opened (ENOENT).
  void set_available(bool available) { available_.store(available); }
  bool available() const { return available_.load(); }

  // Descriptors of the line the API holds open now, and opens since the line was made.
  int open_count() const { return open_now_.load(); }
  int total_opens() const { return opens_.load(); }
  // The descriptor of the last open, -1 before any.
  int last_descriptor() const { return last_fd_.load(); }
  // Called by the board.
  void note_open(int fd) {
    opens_.fetch_add(1);
    open_now_.fetch_add(1);
    last_fd_.store(fd);
  }
  void note_close() { open_now_.fetch_sub(1); }

  // The settings of every tcsetattr the API made on this line, in order.
  std::vector<termios> requested_settings() const;
  bool has_requested_settings() const;
  termios last_requested_settings() const;        // zeroed when none
  void record_settings(const termios& settings);  // called by the board
  void record_flush(int queue);                   // called by the board
  std::vector<int> flushes() const;

  // The far end goes away, as when the adapter is unplugged: the master closes, so the slave's
  // reads return nothing at once and its writes fail with EIO. The line cannot be opened again.
  // Call it from the thread that serves the master (a model closes its own line), never while
  // another thread waits on the master.
  void hang_up();
  bool hung_up() const { return master_fd_.load() < 0; }

  // ---- The API's side: the board routes the seam's calls on the line's descriptors here.
  // Reads, writes and polls are async-signal-safe (the API's signal handlers may read and
  // write through the seam); the flush takes the output lock.
  ssize_t api_read(int fd, void* buf, std::size_t count);
  ssize_t api_write(int fd, const void* buf, std::size_t count);  // subject to write faults
  void api_poll_begin() { traffic_.enter_wait(); }
  void api_poll_end(bool readable) { traffic_.leave_wait(0, readable); }
  int api_flush(int fd, int queue);  // recorded, then flushed

  // Faults on the API's writes: the next `fault.times` writes fail as described.
  void fail_writes(const WriteFault& fault);
  void clear_write_faults() { fault_times_.store(0); }
  int faulted_writes() const { return faulted_writes_.load(); }

  // ---- The model's side (a model serving the master).
  // Writes to the master and counts what went through; result as write(2).
  ssize_t model_write(const void* data, std::size_t count);
  const LineTraffic& traffic() const { return traffic_; }
  LineTraffic& traffic() { return traffic_; }
  // Bytes waiting on each side right now (FIONREAD): for the API to read, for the model to read.
  int readable_by_api() const;
  int readable_by_model() const;
  // Whether the slave's settings keep byte counts (no byte is dropped or eaten on its way in
  // or out: no canonical mode, no signal or flow-control characters, no dropped CR). When not,
  // the counts of `traffic()` are only estimates and a model relies on FIONREAD alone.
  bool counts_exact() const;

  // Test side of the line.
  void write_master(const std::string& bytes) const;
  // Reads what the API sent until `count` bytes arrived or `timeout` passed.
  std::string read_master(size_t count, std::chrono::milliseconds timeout) const;
  // Reads until `text` has arrived (returns everything read) or `timeout` passed.
  std::string read_master_until(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  std::string path_;
  std::string slave_name_;
  std::atomic<int> master_fd_{-1};
  int keep_slave_fd_ = -1;  // held open so the master never sees a hang-up between API opens
  std::atomic<bool> available_{true};
  std::atomic<int> opens_{0};
  std::atomic<int> last_fd_{-1};
  std::atomic<int> open_now_{0};
  mutable std::mutex mutex_;
  std::vector<termios> settings_;
  std::vector<int> flushes_;
  // Taken around the model's writes and the API's input flushes, so a discard never falls
  // between a write and its count.
  mutable std::mutex output_mutex_;
  LineTraffic traffic_;
  std::atomic<int> fault_times_{0};  // 0: no fault; WriteFault::kForever: every write
  std::atomic<int> fault_kind_{0};
  std::atomic<std::size_t> fault_max_bytes_{0};
  std::atomic<int> fault_error_{EIO};
  std::atomic<int> faulted_writes_{0};
};

}  // namespace vboard
