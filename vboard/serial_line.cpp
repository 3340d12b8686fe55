#include "vboard/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vboard {

SerialLine::SerialLine(std::string path)
    : path_(std::move(path)), master_fd_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  char name[128] = {};
  const int master = master_fd_.load();
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    if (master >= 0) ::close(master);  // the destructor does not run for a throwing constructor
    throw std::runtime_error("vboard: cannot create a pseudo-terminal for " + path_);
  }
  slave_name_ = name;
  keep_slave_fd_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A UART neither echoes nor edits lines: start raw, as the real line is until configured.
  termios raw{};
  if (keep_slave_fd_ >= 0 && ::tcgetattr(keep_slave_fd_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(keep_slave_fd_, TCSANOW, &raw);
  }
}

SerialLine::~SerialLine() {
  if (keep_slave_fd_ >= 0) ::close(keep_slave_fd_);
  hang_up();
}

void SerialLine::hang_up() {
  const int fd = master_fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::vector<termios> SerialLine::requested_settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

bool SerialLine::has_requested_settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !settings_.empty();
}

termios SerialLine::last_requested_settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  termios t{};
  if (!settings_.empty()) t = settings_.back();
  return t;
}

void SerialLine::record_settings(const termios& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.push_back(settings);
}

void SerialLine::record_flush(int queue) {
  std::lock_guard<std::mutex> lock(mutex_);
  flushes_.push_back(queue);
}

std::vector<int> SerialLine::flushes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushes_;
}

void SerialLine::write_master(const std::string& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("vboard: write to the master of " + path_ + " failed");
    done += static_cast<size_t>(n);
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is available within the time left; false when the deadline passed with nothing.
bool read_some(int fd, std::string& out, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    return true;
  }
}

}  // namespace

std::string SerialLine::read_master(size_t count, std::chrono::milliseconds timeout) const {
  std::string out;
  const auto deadline = Clock::now() + timeout;
  while (out.size() < count && read_some(master_fd_, out, deadline)) {
  }
  return out;
}

std::string SerialLine::read_master_until(const std::string& text,
                                          std::chrono::milliseconds timeout) const {
  std::string out;
  const auto deadline = Clock::now() + timeout;
  while (out.find(text) == std::string::npos && read_some(master_fd_, out, deadline)) {
  }
  return out;
}

}  // namespace vboard
