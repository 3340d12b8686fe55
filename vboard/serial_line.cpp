#include "vboard/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
  std::lock_guard<std::mutex> lock(output_mutex_);  // no model write reaches a closed number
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
    if (n < 0 && errno == EAGAIN) {  // a model made the master non-blocking: wait for room
      pollfd p{master_fd_.load(), POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) throw std::runtime_error("vboard: write to the master of " + path_ + " failed");
    done += static_cast<size_t>(n);
  }
}

ssize_t SerialLine::api_read(int fd, void* buf, size_t count) {
  traffic_.enter_wait();
  const ssize_t n = ::read(fd, buf, count);
  const int saved = errno;
  traffic_.leave_wait(n, n > 0);
  errno = saved;
  return n;
}

ssize_t SerialLine::api_write(int fd, const void* buf, size_t count) {
  size_t allowed = count;
  int times = fault_times_.load();
  while (times != 0) {
    const int next = times == WriteFault::kForever ? times : times - 1;
    if (!fault_times_.compare_exchange_weak(times, next)) continue;
    faulted_writes_.fetch_add(1);
    if (fault_kind_.load() == static_cast<int>(WriteFault::Kind::kError)) {
      errno = fault_error_.load();
      return -1;
    }
    allowed = std::min(count, fault_max_bytes_.load());
    if (allowed == 0) return 0;
    break;
  }
  const ssize_t n = ::write(fd, buf, allowed);
  if (n > 0) traffic_.api_wrote(static_cast<size_t>(n));
  return n;
}

int SerialLine::api_flush(int fd, int queue) {
  record_flush(queue);
  std::lock_guard<std::mutex> lock(output_mutex_);
  const int rc = ::tcflush(fd, queue);
  // A pty drops nothing on its way out (TCOFLUSH keeps what the master has not read); an
  // input flush discards what the model sent and the API had not read.
  if (rc == 0 && (queue == TCIFLUSH || queue == TCIOFLUSH)) traffic_.output_discarded();
  return rc;
}

void SerialLine::fail_writes(const WriteFault& fault) {
  fault_kind_.store(static_cast<int>(fault.kind));
  fault_max_bytes_.store(fault.max_bytes);
  fault_error_.store(fault.error);
  fault_times_.store(fault.times);  // last: a write sees the whole fault or none
}

ssize_t SerialLine::model_write(const void* data, size_t count) {
  std::lock_guard<std::mutex> lock(output_mutex_);
  const int master = master_fd_.load();
  if (master < 0) {
    errno = EIO;
    return -1;
  }
  // Counted before the bytes can be read (a reader never takes more than was counted), and
  // corrected for what did not go through. A discard cannot fall in between: it takes the lock.
  traffic_.model_wrote(count);
  const ssize_t n = ::write(master, data, count);
  const size_t through = n > 0 ? static_cast<size_t>(n) : 0;
  if (through < count) traffic_.model_unwrote(count - through);
  return n;
}

int SerialLine::readable_by_api() const {
  int n = 0;
  if (keep_slave_fd_ < 0 || ::ioctl(keep_slave_fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

int SerialLine::readable_by_model() const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  int n = 0;
  const int master = master_fd_.load();
  if (master < 0 || ::ioctl(master, FIONREAD, &n) != 0) return 0;
  return n;
}

bool SerialLine::counts_exact() const {
  termios t{};
  if (keep_slave_fd_ < 0 || ::tcgetattr(keep_slave_fd_, &t) != 0) return false;
  const bool eats_input = (t.c_lflag & (ICANON | ISIG)) != 0 || (t.c_iflag & (IGNCR | IXON)) != 0;
  const bool drops_output = (t.c_oflag & OPOST) != 0 && (t.c_oflag & ONOCR) != 0;
  return !eats_input && !drops_output;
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
