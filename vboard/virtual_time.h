// Time on the virtual board: every sleep that passes the seam is recorded as requested and slept
// for the requested time multiplied by the scale (1.0 real time, 0 no wait at all), so tests
// assert the mandated waits without waiting them. An interrupted sleep reports its remainder in
// unscaled time, as the real sleep would.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vboard {

struct SleepRecord {
  pthread_t thread;
  std::int64_t nanoseconds;  // as requested
  struct timespec requested;
  std::chrono::steady_clock::time_point at;  // when the sleep began, to order it among events
};

struct PriorityRecord {
  pthread_t thread;
  int priority;
};

class VirtualTime {
 public:
  explicit VirtualTime(double scale) : scale_(scale) {}

  double scale() const { return scale_.load(); }
  void set_scale(double scale) { scale_.store(scale); }

  int nanosleep(const struct timespec* request, struct timespec* remain);

  std::vector<SleepRecord> sleeps() const;
  std::vector<SleepRecord> sleeps_of(pthread_t thread) const;
  bool wait_for_sleeps(size_t count, std::chrono::milliseconds timeout) const;
  void clear_sleeps();

  // Real-time priority requests are recorded and reported as granted, never applied.
  int request_fifo_priority(pthread_t thread, int priority);
  std::vector<PriorityRecord> priority_requests() const;

 private:
  std::atomic<double> scale_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SleepRecord> sleeps_;
  std::vector<PriorityRecord> priorities_;
};

}  // namespace vboard
