// Start-up and shut-down of the GSM module against the modem model: the PMU's power sequence,
// the port's settings, the AT lines and the start-up status loop, and what a failure leaves.
#include <termios.h>

#include <cerrno>

#include <algorithm>

#include "gsm/gsm_state.h"
#include "gsm_fixture.h"
#include "support/pm_fixture.h"

namespace gsm_test {
namespace {

using testing_support::pmu_request;

constexpr std::uint8_t kSignalQuery = 0xA1;
constexpr std::uint8_t kSignalSet = 0xA2;
constexpr std::uint8_t kPowerOn = 0xA4;
constexpr std::uint8_t kPowerOff = 0xA5;

class GsmStartup : public GsmTest {
 protected:
  // A failed start leaves the port closed, the task parked and the modem powered down.
  void expect_stopped() {
    EXPECT_EQ(modem.line().open_count(), 0);
    EXPECT_FALSE(pmu.gsm_power());
    EXPECT_EQ(pmu.frame_bytes().back(), pmu_request(kPowerOff, 1));
    EXPECT_TRUE(testing_support::wait_until([&] { return !modem.powered(); }));
    EXPECT_EQ(orv::gsm::state().modem_on.load(), 0);
  }
};

TEST_F(GsmStartup, PowersThePulsesTheSignalAndBringsTheModemUp) {
  start();

  // Power off, power on, then the module signal asserted and released, each read first.
  const std::vector<vboard::PmuBytes> expected = {
      pmu_request(kPowerOff, 1),  pmu_request(kPowerOn, 1),     pmu_request(kSignalQuery, 0),
      pmu_request(kSignalSet, 1), pmu_request(kSignalQuery, 0), pmu_request(kSignalSet, 0)};
  EXPECT_EQ(pmu.frame_bytes(), expected);
  // The signal is held for the module's 8 s start time (and the PMU's spacing of 20 ms before
  // each of the two requests that release it), in board time.
  const auto pulses = modem.signal_pulses();
  ASSERT_EQ(pulses.size(), 1U);
  EXPECT_GE(pulses[0], 8040ms);
  EXPECT_LT(pulses[0], 8041ms);
  EXPECT_TRUE(modem.started());

  const std::vector<std::string> lines = {"ATE0", "AT+CFUN=1", "AT+WSTR=1"};
  EXPECT_EQ(modem.engine().commands(), lines);
  EXPECT_EQ(start_output, "Modem ready\r");
  EXPECT_FALSE(modem.engine().echo());

  // The line: 115200 baud, raw 8 bits without flow control, a read waits for one byte.
  const termios t = modem.line().last_requested_settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_iflag, static_cast<tcflag_t>(IGNBRK | IGNPAR));
  EXPECT_EQ(t.c_oflag, 0U);
  EXPECT_EQ(t.c_lflag, static_cast<tcflag_t>(NOFLSH));
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0U);
  EXPECT_EQ(t.c_cflag & (CSIZE | CREAD | CLOCAL), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(modem.line().open_count(), 1);

  // A second start touches nothing.
  pmu.clear_frames();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_TRUE(pmu.frame_bytes().empty());
  EXPECT_EQ(modem.engine().commands().size(), lines.size());
}

TEST_F(GsmStartup, TheStatusLoopWaitsASecondPerAttemptUntilTheModemIsReady) {
  modem.set_startup_statuses({0, 1, 1, 2});
  start();
  const auto commands = modem.engine().commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+WSTR=1"), 4);
  EXPECT_EQ(start_output, "Modem ready\r");
}

TEST_F(GsmStartup, AStatusThatNeverReachesTwoEndsAfterSixtyAttemptsAsASuccess) {
  modem.set_startup_statuses({1});
  create_task();
  ::testing::internal::CaptureStdout();
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Modem not ready: Timeout\r");
  const auto commands = modem.engine().commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+WSTR=1"), 60);
  // 59 pauses of a second between the attempts, on top of the power sequence.
  EXPECT_GE(board_ns() - before, std::chrono::nanoseconds(59s + 10s).count());
}

TEST_F(GsmStartup, AnAnswerWithoutTheStatusCountsAsAnAttempt) {
  modem.handle("AT+WSTR=1", [](GsmModem::Context& c) { c.line("OK"); });
  create_task();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Modem not ready: Timeout\r");
  const auto commands = modem.engine().commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+WSTR=1"), 60);
}

TEST_F(GsmStartup, StatusSevenGives103AndPowersDown) {
  modem.set_startup_statuses({7});
  create_task();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_GSM_INVALID_INIT_STATUS);
  expect_stopped();
  // A later start works again.
  modem.set_startup_statuses({2});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Modem ready\r");
  EXPECT_EQ(modem.starts(), 2);
}

TEST_F(GsmStartup, WithoutTheTaskNoAnswerIsReadAnd205LeavesTheModemOff) {
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_GSM_ATE0_NOT_ACKED);
  expect_stopped();
  EXPECT_EQ(modem.engine().commands(), std::vector<std::string>{"ATE0"});
  // The power sequence (9.5 s of sleeps and the PMU's spacing of 20 ms a request), the whole
  // 10.1 s wait for "OK", and the power-down's 0.5 s.
  EXPECT_EQ((board_ns() - before) / 1000000, 9620 + 10100 + 520);
}

struct FailedStep {
  const char* name;
  const char* command;  // the command the modem fails, or null
  int pmu_command;      // the PMU command that fails, or -1
  int pmu_failure_at;   // that command's failing request (1 for the first)
  std::int32_t code;
};

void PrintTo(const FailedStep& step, std::ostream* out) { *out << step.name; }

class GsmStartupFailure : public GsmTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(GsmStartupFailure, ReturnsItsCodeAndLeavesTheModuleStopped) {
  const FailedStep& step = GetParam();
  if (step.command != nullptr) modem.fail_command(vboard::Match::exact(step.command));
  if (step.pmu_command >= 0) {
    // Faults apply to a command's next requests in order: the earlier ones pass.
    for (int i = 1; i < step.pmu_failure_at; ++i) {
      pmu.inject_answer({0x02, static_cast<std::uint8_t>(step.pmu_command), 0,
                         static_cast<std::uint8_t>(0x02 ^ step.pmu_command)},
                        1, step.pmu_command);
    }
    pmu.inject_fault(vboard::PmuFault::kNoAnswer, 1, step.pmu_command);
  }
  create_task();
  EXPECT_EQ(API_GSM_Initialize(), step.code);
  EXPECT_EQ(modem.line().open_count(), 0);
  EXPECT_EQ(orv::gsm::state().initialised.load(), 0);
  EXPECT_EQ(pmu.frame_bytes().back(), pmu_request(kPowerOff, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GsmStartupFailure,
    ::testing::Values(FailedStep{"PowerOff", nullptr, kPowerOff, 1, API_ERR_GSM_POWER_OFF},
                      FailedStep{"PowerOn", nullptr, kPowerOn, 1, API_ERR_GSM_POWER_ON},
                      FailedStep{"SignalOn", nullptr, kSignalSet, 1, API_ERR_GSM_SIGNAL_ON},
                      FailedStep{"SignalOff", nullptr, kSignalSet, 2, API_ERR_GSM_SIGNAL_OFF},
                      FailedStep{"Echo", "ATE0", -1, 0, API_ERR_GSM_ATE0_NOT_ACKED},
                      FailedStep{"Firmware", "AT+CFUN=1", -1, 0, API_ERR_GSM_CFUNC_NOT_ACKED},
                      FailedStep{"Status", "AT+WSTR=1", -1, 0, API_ERR_GSM_ACK}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GsmStartup, AWriteFaultOnTheLineIsASendFailure) {
  modem.line().fail_writes(vboard::WriteFault::io_error());
  create_task();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_GSM_SEND_ATE0);
  EXPECT_EQ(modem.line().open_count(), 0);
}

TEST_F(GsmStartup, CleanupParksTheTaskClosesThePortAndASecondStartWorks) {
  start();
  EXPECT_EQ(API_GSM_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(modem.line().open_count(), 0);
  EXPECT_EQ(orv::gsm::state().modem_on.load(), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Modem ready\r");
  EXPECT_EQ(modem.line().open_count(), 1);
}

TEST(GsmTask, OnlyTheGsmTaskIsKnownAndThePriorityIsAskedFor) {
  vboard::Board board;
  EXPECT_EQ(API_Task_Create(2, kTaskPriority), API_ERR_TASK_INVALID_ID);
  EXPECT_TRUE(board.time().priority_requests().empty());
  board.fail_thread_creation(EAGAIN);
  EXPECT_EQ(API_Task_Create(API_TASK_GSM, kTaskPriority), API_ERR_TASK_CREATE);
  EXPECT_TRUE(board.time().priority_requests().empty());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(API_Task_Create(API_TASK_GSM, kTaskPriority), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Priority of GSM task set to 30 and policy FIFO\n");
  ASSERT_EQ(board.time().priority_requests().size(), 1U);
  EXPECT_EQ(board.time().priority_requests()[0].priority, kTaskPriority);
  // One reader of the port: a second creation makes no second task.
  EXPECT_EQ(API_Task_Create(API_TASK_GSM, kTaskPriority), API_ERR_NO_ERROR);
  EXPECT_EQ(board.time().priority_requests().size(), 1U);
}

}  // namespace
}  // namespace gsm_test
