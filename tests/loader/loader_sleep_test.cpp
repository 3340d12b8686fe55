#include "loader/loader_sleep.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vboard/board.h"

namespace {

using namespace std::chrono_literals;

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

void ignore_signal(int) {}

TEST(LoaderSleep, ASignalResumesTheSleepWithWhatIsLeft) {
  struct sigaction sa {};
  sa.sa_handler = ignore_signal;  // no SA_RESTART: the sleep really is interrupted
  sigemptyset(&sa.sa_mask);
  struct sigaction old {};
  sigaction(SIGUSR2, &sa, &old);

  vboard::Board board(vboard::Board::Options{0.1, false});  // 2 s cost 0.2 s
  const pthread_t sleeper = pthread_self();
  std::thread interrupter([&] {
    ASSERT_TRUE(board.time().wait_for_sleeps(1, 5s));
    // A signal that comes between the record and the sleep itself is lost: send another until
    // the sleep was resumed.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      pthread_kill(sleeper, SIGUSR2);
    } while (!board.time().wait_for_sleeps(2, 20ms) && std::chrono::steady_clock::now() < deadline);
  });
  testing::internal::CaptureStdout();
  orv::loader::ZADAZEzuvo(2000);
  const std::string output = testing::internal::GetCapturedStdout();
  interrupter.join();
  sigaction(SIGUSR2, &old, nullptr);

  EXPECT_EQ(output, "") << "an interruption is no error";
  const auto sleeps = board.time().sleeps();
  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0].nanoseconds, 2000000000LL);
  EXPECT_GT(sleeps[1].nanoseconds, 0);
  EXPECT_LE(sleeps[1].nanoseconds, 2000000000LL);
}

}  // namespace
