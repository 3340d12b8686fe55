// A serial line of the board as a pseudo-terminal. The API opens the slave through its device
// path, so its terminal code runs for real; the master belongs to a module model or to a test.
// A pty keeps neither parity nor character size and has no modem lines, so the line records the
// settings it was asked for: those are what tests assert.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace vboard {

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
  void hang_up();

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
};

}  // namespace vboard
