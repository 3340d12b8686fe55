#include "vboard/virtual_time.h"

#include <cerrno>
#include <cmath>

namespace vboard {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

std::int64_t to_nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * kNanosPerSecond + t.tv_nsec;
}

timespec from_nanos(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNanosPerSecond);
  t.tv_nsec = static_cast<long>(ns % kNanosPerSecond);
  return t;
}

}  // namespace

int VirtualTime::nanosleep(const timespec* request, timespec* remain) {
  if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= kNanosPerSecond ||
      request->tv_sec < 0) {
    errno = EINVAL;
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(
        {pthread_self(), to_nanos(*request), *request, std::chrono::steady_clock::now()});
  }
  changed_.notify_all();

  const double scale = scale_.load();
  if (scale <= 0.0) return 0;
  const auto scaled = static_cast<std::int64_t>(std::llround(static_cast<double>(to_nanos(*request)) * scale));
  timespec real = from_nanos(scaled);
  timespec real_left{};
  if (::nanosleep(&real, &real_left) == 0) return 0;
  const int saved = errno;
  if (saved == EINTR && remain != nullptr) {
    const auto left = static_cast<std::int64_t>(std::llround(static_cast<double>(to_nanos(real_left)) / scale));
    *remain = from_nanos(left < to_nanos(*request) ? left : to_nanos(*request));
  }
  errno = saved;
  return -1;
}

std::vector<SleepRecord> VirtualTime::sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

std::vector<SleepRecord> VirtualTime::sleeps_of(pthread_t thread) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SleepRecord> out;
  for (const auto& s : sleeps_) {
    if (pthread_equal(s.thread, thread)) out.push_back(s);
  }
  return out;
}

bool VirtualTime::wait_for_sleeps(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sleeps_.size() >= count; });
}

void VirtualTime::clear_sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.clear();
}

int VirtualTime::request_fifo_priority(pthread_t thread, int priority) {
  std::lock_guard<std::mutex> lock(mutex_);
  priorities_.push_back({thread, priority});
  return 0;
}

std::vector<PriorityRecord> VirtualTime::priority_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priorities_;
}

}  // namespace vboard
