// Waiting in a test for something another thread (a model, a task, a signal handler) makes
// true: the condition is checked until it holds or the deadline passes, yielding in between.
// Never a sleep of a guessed length: a slow machine only makes the wait longer, never wrong.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

inline constexpr std::chrono::milliseconds kDefaultDeadline{5000};

// True as soon as `condition()` holds; false when it still does not at the deadline (the
// condition is checked once more then, so a late change is not missed).
template <class Condition>
bool wait_until(Condition&& condition,
                std::chrono::steady_clock::duration timeout = kDefaultDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::yield();
  }
  return true;
}

}  // namespace testing_support
