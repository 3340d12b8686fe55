/*
 * Tests the millisecond sleep and the task helpers against the virtual board, which records every
 * sleep and priority request. A zero sleep makes no request at all, and 2500 ms becomes a single
 * request of 2 s and 500000000 ns. On a real-time board a signal every 20 ms interrupts a 300 ms
 * sleep, and the remainder is requested again, so the whole wait lasts at least 300 ms. Task
 * attributes report the step that failed.
 */
#include "core/sleep.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/task.h"
#include "support/scoped_signal_handler.h"
#include "support/signal_pacer.h"
#include "vboard/board.h"

namespace {

using namespace std::chrono_literals;

TEST(SleepMs, ZeroReturnsAtOnceWithoutSleeping) {
  vboard::Board board;
  EXPECT_EQ(orv::core::sleep_ms(0), 0);
  EXPECT_TRUE(board.time().sleeps().empty());
}

TEST(SleepMs, SplitsIntoSecondsAndNanoseconds) {
  vboard::Board board;
  EXPECT_EQ(orv::core::sleep_ms(2500), 0);
  const auto sleeps = board.time().sleeps();
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].requested.tv_sec, 2);
  EXPECT_EQ(sleeps[0].requested.tv_nsec, 500000000L);
}

// Atomic because the signal handler increments it.
std::atomic<int> g_interruptions{0};
void count_signal(int) { g_interruptions.fetch_add(1); }

TEST(SleepMs, ASignalDoesNotShortenARealSleep) {
  const testing_support::ScopedSignalHandler handler(SIGUSR2, count_signal);

  vboard::Board board(vboard::Board::Options{1.0, false});  // real time
  const auto start = std::chrono::steady_clock::now();
  {
    testing_support::SignalPacer pacer(pthread_self(), SIGUSR2, 20ms);
    orv::core::sleep_ms(300);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_GE(g_interruptions.load(), 1);
  EXPECT_GE(elapsed, 300ms);
  // The interrupted sleep was resumed with what was left of it.
  const auto sleeps = board.time().sleeps();
  // The first request is the full 300 ms; the second is the remainder after an interruption, above
  // 0 and no more than 300 ms.
  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0].nanoseconds, 300000000LL);
  EXPECT_LE(sleeps[1].nanoseconds, 300000000LL);
  EXPECT_GT(sleeps[1].nanoseconds, 0);
}

void* mark_ran(void* arg) {
  static_cast<std::atomic<bool>*>(arg)->store(true);
  return nullptr;
}

TEST(Tasks, RealTimeTaskWithStackAndRecordedPriority) {
  vboard::Board board;
  orv::core::TaskAttributes attributes;
  ASSERT_EQ(attributes.prepare(50000, 20), orv::core::TaskAttributeStep::kOk);
  std::atomic<bool> ran{false};
  pthread_t handle{};
  // The task is created from the prepared attributes, and its FIFO priority is set afterwards
  // through set_fifo_priority, which is the one request the board records.
  ASSERT_EQ(orv::core::create_task(attributes.get(), mark_ran, &ran, &handle), 0);
  EXPECT_TRUE(orv::core::set_fifo_priority(handle, 20));
  pthread_join(handle, nullptr);
  EXPECT_TRUE(ran.load());

  const auto requests = board.time().priority_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(pthread_equal(requests[0].thread, handle));
  EXPECT_EQ(requests[0].priority, 20);
}

TEST(Tasks, AttributeFailuresNameTheirStep) {
  orv::core::TaskAttributes tiny_stack;
  // A 16-byte stack fails at the stack-size step, and a priority of 1000 fails when the parameters
  // are set.
  EXPECT_EQ(tiny_stack.prepare(16, 20), orv::core::TaskAttributeStep::kStackSize);
  orv::core::TaskAttributes bad_priority;
  EXPECT_EQ(bad_priority.prepare(0, 1000), orv::core::TaskAttributeStep::kSetParameters);
}

}  // namespace
