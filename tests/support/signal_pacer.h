// Interrupts a thread with a signal, again and again, until it says it is done: a sleep can
// only be interrupted once it has begun, and nothing tells from outside when the system call
// has been entered, so one signal could land just before it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testing_support {

class SignalPacer {
 public:
  SignalPacer(pthread_t target, int signal_number, std::chrono::milliseconds period)
      : thread_([this, target, signal_number, period] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!done_) {
            pthread_kill(target, signal_number);
            ++sent_;
            changed_.wait_for(lock, period, [this] { return done_; });
          }
        }) {}
  ~SignalPacer() { stop(); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  int sent_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
