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
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vboard {

struct SleepRecord {
  pthread_t thread;
  std::int64_t nanoseconds;  // as requested
  struct timespec requested;
  std::chrono::steady_clock::time_point at;  // when the sleep began, to order it among events
  // The rest of this thread's previous sleep, asked again after a signal interrupted it: not
  // a wait of its own.
  bool resumed = false;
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
  // The board time `thread` asked to wait, each interrupted sleep counted once.
  std::int64_t waited_ns(pthread_t thread) const;
  bool wait_for_sleeps(size_t count, std::chrono::milliseconds timeout) const;
  void clear_sleeps();

  // Runs `event` once `delay` of board time has passed: when the sleeps requested since add up
  // to it (so a test at scale 0 sees the event exactly after the waits that cover it), or after
  // delay x scale of real time, whichever comes first. The event runs on the sleeping thread or
  // on a timer thread (with the API's signals blocked), never under the board's locks.
  void after(std::chrono::nanoseconds delay, std::function<void()> event);
  // Drops every pending event and stops its timer thread (the board calls it before it goes).
  void cancel_timers();

  // Real-time priority requests are recorded and reported as granted, never applied.
  int request_fifo_priority(pthread_t thread, int priority);
  std::vector<PriorityRecord> priority_requests() const;

 private:
  std::atomic<double> scale_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SleepRecord> sleeps_;
  std::vector<PriorityRecord> priorities_;

  struct Timer;
  void fire_due_timers();
  std::int64_t slept_ns_ = 0;  // board time covered by all sleeps so far
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace vboard
