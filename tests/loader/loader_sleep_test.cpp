/*
 * Checks orv::loader::ZADAZEzuvo against the virtual board's clock. A count of milliseconds
 * becomes the seconds and nanoseconds of one requested sleep, and a sleep cut short by a signal is
 * requested again with what is left, printing nothing.
 */
#include "loader/loader_sleep.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/scoped_signal_handler.h"
#include "support/signal_pacer.h"
#include "vboard/board.h"

namespace {

using namespace std::chrono_literals;

// 1500 gives 1 s and 500000000 ns, and 100 gives 0 s and 100000000 ns, so the argument is read as
// milliseconds.
TEST(LoaderSleep, SplitsIntoSecondsAndNanoseconds) {
  vboard::Board board;
  orv::loader::ZADAZEzuvo(1500);
  orv::loader::ZADAZEzuvo(100);
  const auto sleeps = board.time().sleeps();
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0].requested.tv_sec, 1);
  EXPECT_EQ(sleeps[0].requested.tv_nsec, 500000000L);
  EXPECT_EQ(sleeps[1].requested.tv_sec, 0);
  EXPECT_EQ(sleeps[1].requested.tv_nsec, 100000000L);
}

// A handler that does nothing, so SIGUSR2 interrupts the sleep instead of ending the process.
void ignore_signal(int) {}

TEST(LoaderSleep, ASignalResumesTheSleepWithWhatIsLeft) {
  const testing_support::ScopedSignalHandler handler(SIGUSR2, ignore_signal);

  vboard::Board board(vboard::Board::Options{0.1, false});  // 2 s cost 0.2 s
  testing::internal::CaptureStdout();
  {
    // The pacer keeps signalling this thread at a 20 ms pace while in scope, so the scaled 0.2 s
    // sleep is interrupted; leaving the block stops it before the output is read.
    testing_support::SignalPacer pacer(pthread_self(), SIGUSR2, 20ms);
    orv::loader::ZADAZEzuvo(2000);
  }
  const std::string output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(output, "") << "an interruption is no error";
  const auto sleeps = board.time().sleeps();
  ASSERT_GE(sleeps.size(), 2u);
  // The first record is the whole 2 s request; the second must be a resumption with a remainder
  // above zero and at most that much.
  EXPECT_EQ(sleeps[0].nanoseconds, 2000000000LL);
  EXPECT_TRUE(sleeps[1].resumed);
  EXPECT_GT(sleeps[1].nanoseconds, 0);
  EXPECT_LE(sleeps[1].nanoseconds, 2000000000LL);
}

}  // namespace
