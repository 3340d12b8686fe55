// Faults of a text module's line itself: the API's writes cut short or failing, and the line
// hung up under the API's reading task.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/wait_until.h"
#include "text_module_fixture.h"

namespace text_module_test {
namespace {

using testing_support::board_sleep_ms;
using vboard::WriteFault;
using Kind = vboard::TranscriptEntry::Kind;

TEST_F(TextModuleTest, TheApisWritesFailAsTheLineIsToldThenGoThroughAgain) {
  start();
  module_->on("AT", [](Context& c) { c.line("OK"); });
  const struct {
    const char* name;
    WriteFault fault;
    ssize_t result;  // of each of the two writes of "AT\r"
    int error;
    ssize_t second;
    const char* arrived;  // what reached the module
  } cases[] = {
      {"short once", WriteFault::short_write(2), 2, 0, 3, "ATAT\r"},
      {"nothing written", WriteFault::short_write(0), 0, 0, 3, "AT\r"},
      {"EIO once", WriteFault::io_error(), -1, EIO, 3, "AT\r"},
      {"EIO twice", WriteFault::io_error(2), -1, EIO, -1, ""},
      {"short for ever", WriteFault::short_write(1, WriteFault::kForever), 1, 0, 1, "AA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    line_.clear_write_faults();
    line_.fail_writes(c.fault);
    const int faulted = line_.faulted_writes();
    const std::size_t before = module_->transcript().bytes(Kind::kFromApi).size();
    errno = 0;
    EXPECT_EQ(client_->send("AT\r"), c.result);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(client_->send("AT\r"), c.second);
    board_sleep_ms(100);
    EXPECT_EQ(module_->transcript().bytes(Kind::kFromApi).substr(before), c.arrived);
    EXPECT_EQ(line_.faulted_writes() - faulted, c.second == 3 ? 1 : 2);
  }
  line_.clear_write_faults();
  client_->send("\r");  // ends what the cut writes left
  client_->forget_received();
  client_->read_now();
  EXPECT_EQ(client_->send("AT\r"), 3);
  EXPECT_EQ(client_->poll_for("OK", 2), 1);
}

TEST_F(TextModuleTest, AHangUpEndsTheReadersReadAndFailsTheApisWrites) {
  start();
  module_->post([](Context& c) { c.line("CONNECT").enter_data_mode(); });
  const auto reader = start_reader();
  board_sleep_ms(100);
  ASSERT_EQ(reader->buffer(), "\r\nCONNECT\r\n");
  ASSERT_TRUE(module_->remote().connected());

  module_->hang_up_line();
  EXPECT_TRUE(module_->line_hung_up());
  EXPECT_TRUE(line_.hung_up());
  EXPECT_TRUE(testing_support::wait_until([&] { return reader->ended(); }));
  errno = 0;
  EXPECT_EQ(client_->send("AT\r"), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(module_->remote().connected()) << "the remote hears the link go";
  EXPECT_FALSE(module_->data_mode());
  // Board time is not held back for a line that is gone.
  module_->send_line("never", 100ms);
  board_sleep_ms(200);
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

TEST_F(TextModuleTest, AnAnswerStepCanHangTheLineUp) {
  start();
  module_->on("AT+CPOF", [](Context& c) { c.line("OK").after(150ms).hang_up_line(); });
  client_->send("AT+CPOF\r");
  EXPECT_EQ(client_->poll_for("OK", 1), 1);
  EXPECT_FALSE(module_->line_hung_up());
  board_sleep_ms(100);
  EXPECT_TRUE(module_->line_hung_up());
  EXPECT_EQ(client_->send("AT\r"), -1);
}

}  // namespace
}  // namespace text_module_test
