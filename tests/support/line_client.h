// An API-like client of a board's serial line: it opens, configures, writes, reads, polls and
// sleeps through the seam exactly as a driver does, so a module model (and its engine's hold on
// board time) sees what the API would make it see.
//
//  - `LineClient`: one thread that writes and then looks for the answer between its own sleeps.
//  - `ReaderTask`: a driver's reader task, a thread waiting in sys::poll and sys::read on the
//    line that appends every chunk to a buffer; a poller thread looks at that buffer every
//    100 ms, as the drivers' waits do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys.h"

namespace testing_support {

// Sleeps `ms` milliseconds through the seam (board time).
inline void board_sleep_ms(int ms) {
  timespec t{};
  t.tv_sec = ms / 1000;
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  orv::sys::nanosleep(&t, nullptr);
}

class LineClient {
 public:
  // Opens `path` read-write as the drivers do and makes it raw, VMIN 1, VTIME 0.
  explicit LineClient(const char* path) : fd_(orv::sys::open(path, O_RDWR | O_NOCTTY)) {
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + path);
    termios t{};
    orv::sys::tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    orv::sys::tcsetattr(fd_, TCSANOW, &t);
  }
  ~LineClient() { orv::sys::close(fd_); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  int fd() const { return fd_; }
  ssize_t send(const std::string& bytes) {
    return orv::sys::write(fd_, bytes.data(), bytes.size());
  }
  // Each read of what is readable now, without waiting.
  std::vector<std::string> read_chunks_now() {
    std::vector<std::string> chunks;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (orv::sys::poll(&p, 1, 0) <= 0) break;
      char buffer[8192];
      const ssize_t n = orv::sys::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      chunks.emplace_back(buffer, static_cast<std::size_t>(n));
      received_ += chunks.back();
    }
    return chunks;
  }
  std::string read_now() {
    std::string out;
    for (const std::string& chunk : read_chunks_now()) out += chunk;
    return out;
  }
  // A driver's wait: up to `polls` rounds of a 100 ms board sleep and a look at everything
  // received so far. The round that found `text` (1 for the first), or 0.
  int poll_for(const std::string& text, int polls) {
    for (int round = 1; round <= polls; ++round) {
      board_sleep_ms(100);
      read_now();
      if (received_.find(text) != std::string::npos) return round;
    }
    return 0;
  }
  const std::string& received() const { return received_; }
  void forget_received() { received_.clear(); }

 private:
  int fd_;
  std::string received_;
};

class ReaderTask {
 public:
  // `handle` runs on the task for every chunk before it is appended: a slow reader.
  explicit ReaderTask(int fd, std::function<void(const std::string&)> handle = {})
      : fd_(fd), stop_(::eventfd(0, EFD_CLOEXEC)), handle_(std::move(handle)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ReaderTask() {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(stop_, &one, sizeof one);
    (void)ignored;
    thread_.join();
    ::close(stop_);
  }
  ReaderTask(const ReaderTask&) = delete;
  ReaderTask& operator=(const ReaderTask&) = delete;

  std::string buffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_;
  }
  std::vector<std::string> chunks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.clear();
    chunks_.clear();
  }
  // Up to `polls` rounds of a 100 ms board sleep and a look at the buffer: the round that
  // found `text`, or 0. Called by the poller thread.
  int poll_for(const std::string& text, int polls) const {
    for (int round = 1; round <= polls; ++round) {
      board_sleep_ms(100);
      if (buffer().find(text) != std::string::npos) return round;
    }
    return 0;
  }
  // The line ended under the task: a read returned 0 (hang-up) or failed.
  bool ended() const { return ended_.load(); }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (orv::sys::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      char buffer[4096];
      const ssize_t n = orv::sys::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_.store(true);
        return;
      }
      const std::string chunk(buffer, static_cast<std::size_t>(n));
      if (handle_) handle_(chunk);
      std::lock_guard<std::mutex> lock(mutex_);
      buffer_ += chunk;
      chunks_.push_back(chunk);
    }
  }

  int fd_;
  int stop_;
  std::function<void(const std::string&)> handle_;
  mutable std::mutex mutex_;
  std::string buffer_;
  std::vector<std::string> chunks_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace testing_support
