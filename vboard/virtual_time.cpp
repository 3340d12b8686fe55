/*
 * Keeps board time as the running sum of all sleeps that pass the seam. nanosleep checks and
 * records each request and adds it to slept_ns_. At scale 0 it settles the participants around the
 * advance instead of sleeping; otherwise it sleeps the scaled real time. Timers from after() fall
 * due at a board-time sum and fire on a sleeping thread or on their own real-time thread,
 * whichever reaches Timer::fire first. mutex_ guards the records, the sum and the timer list,
 * while participants_mutex_ is held shared to ask participants and exclusively to attach or detach
 * them.
 */
#include "vboard/virtual_time.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#include <sched.h>

#include <algorithm>

#include "vboard/model_thread.h"
#include "vboard/thread_state.h"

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

struct VirtualTime::Timer {
  std::int64_t due_ns;  // in slept board time
  std::function<void()> event;
  std::once_flag once;
  std::atomic<bool> fired{false};  // the event has run (or was cancelled)
  std::atomic<bool> cancelled{false};
  std::unique_ptr<ModelThread> real_time;

  // Runs the event once. A second caller (the sleeping thread while the timer thread fires)
  // waits until the event has run, so the sleeper never returns before what was due.
  void fire() {
    std::call_once(once, [this] {
      if (!cancelled.load()) event();
      // A cancelled timer is still marked fired, so fire_due_timers never collects it again.
      fired.store(true);
    });
  }
};

void VirtualTime::after(std::chrono::nanoseconds delay, std::function<void()> event) {
  auto timer = std::make_shared<Timer>();
  timer->event = std::move(event);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Due at the board time now plus the delay: at slept_ns_ 1 s, a 300 ms delay is due once the
    // sum reaches 1.3 s.
    timer->due_ns = slept_ns_ + static_cast<std::int64_t>(delay.count());
    timers_.push_back(timer);
  }
  const double scale = scale_.load();
  if (scale > 0.0) {
    const auto real_ms =
        static_cast<int>(std::llround(static_cast<double>(delay.count()) * scale / 1e6));
    Timer* t = timer.get();
    timer->real_time = std::make_unique<ModelThread>([t, real_ms](int stop_fd) {
      pollfd p{stop_fd, POLLIN, 0};
      int r;
      while ((r = ::poll(&p, 1, real_ms)) < 0 && errno == EINTR) {
      }
      // Only a poll timeout fires the event; a readable stop_fd ends the thread without firing.
      if (r == 0) t->fire();
    });
  }
}

void VirtualTime::cancel_timers() {
  std::vector<std::shared_ptr<Timer>> timers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the list out under the lock lets the timer threads be dropped without holding mutex_.
    timers.swap(timers_);
  }
  for (const auto& t : timers) {
    t->cancelled.store(true);
    t->real_time.reset();
  }
}

void VirtualTime::fire_due_timers() {
  std::vector<std::shared_ptr<Timer>> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : timers_) {
      if (!t->fired.load() && t->due_ns <= slept_ns_) due.push_back(t);
    }
  }
  // Events run after the lock is released, because an event that calls after() takes mutex_ again.
  for (const auto& t : due) t->fire();
}

int VirtualTime::nanosleep(const timespec* request, timespec* remain) {
  if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= kNanosPerSecond ||
      request->tv_sec < 0) {
    errno = EINVAL;
    return -1;
  }
  // The remainder this thread was last told, when its sleep was interrupted.
  thread_local std::int64_t interrupted_remainder = -1;
  // A request equal to the remainder last reported to this thread counts as a resumed sleep: after
  // 100 ms was interrupted with 40 ms left, a new 40 ms request is not added to board time again.
  const bool resumed = interrupted_remainder == to_nanos(*request);
  interrupted_remainder = -1;
  // What was asked before this sleep is answered at the board time it was asked.
  if (scale_.load() <= 0.0) wait_for_quiet_board();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(
        {pthread_self(), to_nanos(*request), *request, std::chrono::steady_clock::now(), resumed});
    // Because the sum grows before the sleep is served, timers covered by it fire on this call.
    if (!resumed) slept_ns_ += to_nanos(*request);
  }
  changed_.notify_all();

  const double scale = scale_.load();
  if (scale <= 0.0) {
    tell_board_time_advanced();
    fire_due_timers();
    wait_for_quiet_board();
    // At scale 0 nothing is really slept and remain is never written.
    return 0;
  }
  tell_board_time_advanced();
  const auto scaled =
      static_cast<std::int64_t>(std::llround(static_cast<double>(to_nanos(*request)) * scale));
  timespec real = from_nanos(scaled);
  timespec real_left{};
  if (::nanosleep(&real, &real_left) == 0) {
    fire_due_timers();
    return 0;
  }
  const int saved = errno;
  if (saved == EINTR && remain != nullptr) {
    const auto left =
        static_cast<std::int64_t>(std::llround(static_cast<double>(to_nanos(real_left)) / scale));
    *remain = from_nanos(left < to_nanos(*request) ? left : to_nanos(*request));
    interrupted_remainder = to_nanos(*remain);
  }
  errno = saved;
  return -1;
}

std::int64_t VirtualTime::now_ns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_ns_;
}

void VirtualTime::attach(TimeParticipant* participant) {
  std::unique_lock<std::shared_mutex> lock(participants_mutex_);
  participants_.push_back(participant);
}

void VirtualTime::detach(TimeParticipant* participant) {
  // Waits for every sleeper that is asking the participant right now.
  std::unique_lock<std::shared_mutex> lock(participants_mutex_);
  // The exclusive lock waits for every sleeper holding the shared lock inside a participant call.
  participants_.erase(std::remove(participants_.begin(), participants_.end(), participant),
                      participants_.end());
}

void VirtualTime::tell_board_time_advanced() {
  std::shared_lock<std::shared_mutex> lock(participants_mutex_);
  for (TimeParticipant* p : participants_) p->board_time_advanced();
}

void VirtualTime::wait_for_quiet_board() {
  // Most waits end within microseconds (a model answers, a reader takes the answer): yield
  // first, then pause briefly so the threads waited for get the processor.
  constexpr int kYieldingRounds = 64;
  constexpr long kPauseNs = 20000;
  const pid_t self = current_thread_id();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(quiet_grace_ms_.load());
  for (int round = 0;; ++round) {
    {
      std::shared_lock<std::shared_mutex> lock(participants_mutex_);
      TimeParticipant* busy = nullptr;
      for (TimeParticipant* p : participants_) {
        // Only the first participant that is not quiet is reported when the grace runs out.
        if (!p->quiet(self)) {
          busy = p;
          break;
        }
      }
      if (busy == nullptr) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        quiet_overdue_.fetch_add(1);
        busy->quiet_overdue(self);
        return;
      }
    }
    if (round < kYieldingRounds) {
      sched_yield();
    } else {
      // This pause calls the kernel directly, so it is neither recorded nor counted as board time.
      const timespec pause{0, kPauseNs};
      ::nanosleep(&pause, nullptr);
    }
  }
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

std::int64_t VirtualTime::waited_ns(pthread_t thread) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t total = 0;
  for (const auto& s : sleeps_) {
    // Resumed sleeps are skipped, so an interrupted sleep counts only at its first request.
    if (pthread_equal(s.thread, thread) && !s.resumed) total += s.nanoseconds;
  }
  return total;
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
  // Always reports success; the priority is recorded only.
  return 0;
}

std::vector<PriorityRecord> VirtualTime::priority_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priorities_;
}

}  // namespace vboard
