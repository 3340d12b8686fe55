// A text module on board time: at scale 0 a polling API thread never runs board time ahead of
// the module (its unread input, its answers due) nor of the API's own reader task; above 0
// the module's delays also end in real time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "support/wait_until.h"
#include "text_module_fixture.h"

namespace text_module_test {
namespace {

using testing_support::board_sleep_ms;
using Clock = std::chrono::steady_clock;

// The API's pattern: a reader task fills a buffer, the caller polls it every 100 ms.
TEST_F(TextModuleTest, APollerNeverOutrunsAnAnswerDueIn300Ms) {
  start();
  module_->on("AT+COPS?", [](Context& c) { c.after(300ms).line("+COPS: 0").line("OK"); });
  const auto reader = start_reader();
  for (int round = 0; round < 20; ++round) {
    reader->clear();
    const std::int64_t sent = board_.time().now_ns();
    client_->send("AT+COPS?\r");
    ASSERT_EQ(reader->poll_for("OK", 10), 3) << "round " << round;
    EXPECT_EQ(board_ms_since(sent), 300ms);
  }
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

TEST_F(TextModuleTest, AnAnswerDelayCountsFromWhenTheCommandWasSent) {
  start();
  module_->on("AT", [](Context& c) { c.after(100ms).line("OK"); });
  // Were board time to run on before the module read the command, the answer would only be
  // due at the second poll.
  for (int round = 0; round < 200; ++round) {
    client_->send("AT\r");
    ASSERT_EQ(client_->poll_for("OK", 5), 1) << "round " << round;
    client_->forget_received();
  }
}

TEST_F(TextModuleTest, AReaderTaskHasHandledWhatItReadBeforeThePollerLooks) {
  start();
  module_->on("AT", [](Context& c) { c.line("OK"); });
  // A reader that takes its time with every chunk, running all along.
  const auto reader = start_reader([](const std::string&) {
    const auto until = Clock::now() + 20ms;
    while (Clock::now() < until) {
    }
  });
  for (int round = 0; round < 5; ++round) {
    reader->clear();
    client_->send("AT\r");
    ASSERT_EQ(reader->poll_for("OK", 1), 1) << "round " << round;
  }
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

TEST_F(TextModuleTest, AReaderBlockedOnTheSleepersLockIsNotWaitedFor) {
  start();
  module_->on("AT", [](Context& c) { c.line("OK"); });
  std::mutex api_lock;  // as a driver's lock, held by the poller around its wait
  const auto reader =
      start_reader([&](const std::string&) { std::lock_guard<std::mutex> lock(api_lock); });
  {
    std::lock_guard<std::mutex> lock(api_lock);
    client_->send("AT\r");
    board_sleep_ms(100);
  }
  EXPECT_TRUE(testing_support::wait_until([&] { return reader->buffer() == "\r\nOK\r\n"; }));
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

TEST_F(TextModuleTest, AReaderThatNeverBlocksCostsOneGraceThenIsNotWaitedFor) {
  start();
  board_.time().set_quiet_grace(50ms);
  std::atomic<bool> stop{false};
  std::thread spinner([&] {
    char byte = 0;
    orv::sys::read(client_->fd(), &byte, 1);  // takes a byte, then never comes back
    while (!stop.load()) std::this_thread::yield();
  });
  module_->send_raw("x");
  // The module writes on its own thread: the byte must have been written, then taken.
  ASSERT_TRUE(testing_support::wait_until([&] {
    return line_.traffic().model_written() == 1 && line_.traffic().unread_output() == 0;
  }));
  for (int i = 0; i < 3; ++i) board_sleep_ms(100);
  stop.store(true);
  spinner.join();
  EXPECT_EQ(board_.time().quiet_overdue_count(), 1u);
  EXPECT_THAT(module_->transcript().to_string(),
              testing::HasSubstr("board time went on without a quiet line: a reader of the API "
                                 "still handles what it read"));
}

TEST_F(TextModuleTest, AboveScaleZeroADelayAlsoEndsInRealTime) {
  board_.time().set_scale(0.01);
  start();
  module_->on("AT", [](Context& c) { c.after(1s).line("OK"); });
  client_->send("AT\r");
  // Nobody sleeps through the seam: board time stands still, real time does not.
  EXPECT_TRUE(testing_support::wait_until([&] {
    client_->read_now();
    return client_->received() == "\r\nOK\r\n";
  }));
  EXPECT_EQ(board_.time().now_ns(), 0);
}

}  // namespace
}  // namespace text_module_test
