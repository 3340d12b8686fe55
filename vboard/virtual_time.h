// Time on the virtual board: every sleep that passes the seam is recorded as requested and slept
// for the requested time multiplied by the scale (1.0 real time, 0 no wait at all), so tests
// assert the mandated waits without waiting them. An interrupted sleep reports its remainder in
// unscaled time, as the real sleep would.
//
// Board time is the sum of the sleeps so far. At scale 0 a sleep costs nothing, so a thread that
// polls every 100 ms could run seconds of board time before a model has even read its command.
// Models whose work runs on board time (the text modules) therefore take part in it
// (`TimeParticipant`): at scale 0 a sleep first waits until every participant is quiet, then
// advances board time, then waits until they are quiet again (they have done what fell due,
// and the API's readers have taken it). The wait is bounded by a real-time grace, so a
// participant that never settles costs time, never a deadlock.
#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vboard {

// Something on the board that can hold board time back at scale 0.
class TimeParticipant {
 public:
  virtual ~TimeParticipant() = default;
  // Whether board time may go on for `sleeper` (the thread about to sleep or waking up).
  // Called on sleeping threads, possibly several at once; must neither block for long nor
  // sleep through the seam.
  virtual bool quiet(pid_t sleeper) = 0;
  // Board time advanced. Called on the sleeping thread, right after the advance.
  virtual void board_time_advanced() = 0;
  // The grace ran out while this participant was not quiet for `sleeper`: board time went on.
  virtual void quiet_overdue(pid_t sleeper) { (void)sleeper; }
};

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

  // Board time now: the board time covered by all sleeps so far (interrupted ones once).
  std::int64_t now_ns() const;

  // Participants (see above); a participant detaches before it goes. Lock order: the
  // participants' lock, then a participant's own lock, then this object's lock.
  void attach(TimeParticipant* participant);
  void detach(TimeParticipant* participant);
  // The real time a sleep waits at most for a quiet board, before and again after the advance.
  void set_quiet_grace(std::chrono::milliseconds grace) { quiet_grace_ms_.store(grace.count()); }
  // How often the grace ran out: a test that expects a settled board asserts 0.
  std::uint32_t quiet_overdue_count() const { return quiet_overdue_.load(); }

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
  void wait_for_quiet_board();
  void tell_board_time_advanced();

  mutable std::shared_mutex participants_mutex_;
  std::vector<TimeParticipant*> participants_;
  std::atomic<std::int64_t> quiet_grace_ms_{kDefaultQuietGraceMs};
  std::atomic<std::uint32_t> quiet_overdue_{0};
  // Long enough for any reader task on a slow or emulated machine to handle a chunk, short
  // enough that a thread that never blocks only slows a test down.
  static constexpr std::int64_t kDefaultQuietGraceMs = 500;
  std::int64_t slept_ns_ = 0;  // board time covered by all sleeps so far
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace vboard
