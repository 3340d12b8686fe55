// API_Bluetooth_init and API_Bluetooth_Cleanup: the port's settings, the task, the module's
// set-up with its retry through the PMU reset, and the profile.
#include <gtest/gtest.h>

#include <termios.h>
#include <cerrno>

#include <set>
#include <string>
#include <vector>

#include "bluetooth_fixture.h"
#include "orv/api_core.h"
#include "support/threads.h"

namespace bluetooth_test {
namespace {

using BluetoothStartup = BluetoothTest;

TEST_F(BluetoothStartup, SetsTheLineUpRunsTheSetupAndEnablesTheProfile) {
  const std::set<pid_t> before = testing_support::thread_ids();
  ASSERT_EQ(init(), API_ERR_NO_ERROR);
  EXPECT_EQ(start_output, "Priority of bt task set to 20 and policy FIFO\n");
  EXPECT_EQ(sent(), kSetupLines + kProfileLines);
  EXPECT_EQ(testing_support::thread_ids().size(), before.size() + 1) << "one task";
  const auto priorities = board.time().priority_requests();
  ASSERT_EQ(priorities.size(), 1u);
  EXPECT_EQ(priorities[0].priority, 20);

  // Raw both ways, RTS/CTS, a read returns at the first byte, 115200 baud.
  const termios line = core.ports[3]->last_requested_settings();
  EXPECT_EQ(line.c_iflag, static_cast<tcflag_t>(IGNBRK));
  EXPECT_EQ(line.c_oflag, 0u);
  EXPECT_EQ(line.c_lflag, static_cast<tcflag_t>(NOFLSH));
  EXPECT_EQ(line.c_cflag & (CRTSCTS | CLOCAL | CREAD),
            static_cast<tcflag_t>(CRTSCTS | CLOCAL | CREAD));
  EXPECT_EQ(line.c_cc[VMIN], 1);
  EXPECT_EQ(line.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
  EXPECT_EQ(module.resets(), 2) << "the set-up's and the profile's";
  EXPECT_TRUE(module.settings().profile);

  // The settings were read with the profile: the getters answer without traffic.
  char name[API_BT_NAME_SIZE];
  std::int32_t length = -1;
  forget_sent();
  ASSERT_EQ(API_Bluetooth_GetName(name, &length), API_ERR_NO_ERROR);
  EXPECT_EQ(std::string(name), "ORV-Receiver");
  EXPECT_EQ(length, 12);
  EXPECT_EQ(sent(), "");
}

// The set-up fails once: the module is reset through the PMU, awaited, and set up again.
TEST_F(BluetoothStartup, ASetupWithoutReadyIsRetriedAfterThePmuReset) {
  module.engine().override_answer(Match::exact("RESET"), Override::silence());
  const std::size_t sleeps = sleeps_now();
  ASSERT_EQ(init(), API_ERR_NO_ERROR);
  EXPECT_EQ(sent(), kSetupLines + kSetupLines + kProfileLines);
  EXPECT_EQ(pmu.bluetooth_resets(), 1);
  EXPECT_EQ(module.pmu_resets(), 1);
  // INFO's answer at the first poll; 101 polls for the silent reset; 3 for the PMU reset's
  // 300 ms boot, then the same again with the module's own reset; 1 for the listing.
  EXPECT_EQ(polls_since(sleeps), 1 + 101 + 3 + 1 + 3 + 1);
}

TEST_F(BluetoothStartup, FailuresOfTheModuleAndOfTheLine) {
  struct Case {
    const char* name;
    void (*fault)(BluetoothStartup&);
    std::int32_t result;
    int polls;          // the 100 ms polls of the start-up: the waits it made
    int module_resets;  // PMU resets that reached the module
    const char* sent;
  };
  const Case cases[] = {
      {"a silent module: both waits in full",
       [](BluetoothStartup& t) {
         t.module.engine().override_answer(Match::exact("INFO"), Override::silence(),
                                           vboard::TextModule::kForever);
         t.module.set_ready_after_reset(false);
       },
       API_ERR_BT_NOT_READY, 101 + 101, 1, "INFO\n"},
      {"INFO answered without READY. and the PMU reset unanswered",
       [](BluetoothStartup& t) {
         t.module.set_ready_after_info(false);
         t.pmu.inject_fault(vboard::PmuFault::kNoAnswer, 1, 0xD3);
       },
       API_ERR_BT_NOT_READY, 101 + 101, 0, "INFO\n"},
      {"a line that takes no write: no wait for an answer",
       [](BluetoothStartup& t) {
         t.core.ports[3]->fail_writes(vboard::WriteFault::io_error(vboard::WriteFault::kForever));
       },
       API_ERR_BT_WRITE, 3, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(*this);
    const std::size_t sleeps = sleeps_now();
    const int requests = pmu.bluetooth_resets();
    const int resets = module.pmu_resets();
    EXPECT_EQ(init(), c.result);
    EXPECT_EQ(polls_since(sleeps), c.polls);
    EXPECT_EQ(pmu.bluetooth_resets() - requests, 1) << "the retry's reset was asked for";
    EXPECT_EQ(module.pmu_resets() - resets, c.module_resets);
    EXPECT_EQ(sent(), c.sent);
    API_Bluetooth_Cleanup();
    // Back to a module that answers.
    module.engine().clear_overrides();
    module.set_ready_after_info(true);
    module.set_ready_after_reset(true);
    core.ports[3]->clear_write_faults();
    forget_sent();
  }
}

TEST_F(BluetoothStartup, ASecondStartUpRunsTheSetupOnlyAndCleanupForgetsTheSettings) {
  start();
  const std::size_t threads = testing_support::thread_ids().size();
  ASSERT_EQ(init(), API_ERR_NO_ERROR);
  EXPECT_EQ(start_output, "") << "no second task";
  EXPECT_EQ(testing_support::thread_ids().size(), threads);
  EXPECT_EQ(core.ports[3]->total_opens(), 1);
  EXPECT_EQ(sent(), kSetupLines + kProfileLines);

  EXPECT_EQ(API_Bluetooth_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(core.ports[3]->open_count(), 0);
  EXPECT_TRUE(testing_support::wait_until([&] {
    return testing_support::thread_ids().size() == threads - 1;
  })) << "the task ended";
  // The name the module has now is read again after the next start-up.
  BtModuleModel::Settings settings = module.settings();
  settings.name = "Renamed";
  module.set_settings(settings);
  forget_sent();
  start();
  char name[API_BT_NAME_SIZE];
  std::int32_t length = 0;
  ASSERT_EQ(API_Bluetooth_GetName(name, &length), API_ERR_NO_ERROR);
  EXPECT_EQ(std::string(name), "Renamed");
}

// A task the system refuses: 52 at once, nothing sent, the port closed again, and a later
// start-up works.
TEST_F(BluetoothStartup, ATaskTheSystemRefusesFailsAtOnce) {
  board.fail_thread_creation(EAGAIN);
  const std::size_t sleeps = sleeps_now();
  EXPECT_EQ(init(), API_ERR_BT_TASK_CREATE);
  EXPECT_EQ(polls_since(sleeps), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(core.ports[3]->open_count(), 0);
  EXPECT_EQ(init(), API_ERR_NO_ERROR);
}

TEST_F(BluetoothStartup, TheModuleTableStartsAndStopsIt) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_Initialize(API_MODULE_BLUETOOTH), API_ERR_NO_ERROR);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Priority of bt task set to 20 and policy FIFO\n"), std::string::npos) << out;
  EXPECT_EQ(core.ports[3]->open_count(), 1);
  API_Cleanup();
  EXPECT_EQ(core.ports[3]->open_count(), 0);

  module.set_ready_after_info(false);
  module.set_ready_after_reset(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_Initialize(API_MODULE_BLUETOOTH), API_ERR_BT_NOT_READY);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("API_Bluetooth_init error (50)\n"),
            std::string::npos);
  API_Cleanup();
}

}  // namespace
}  // namespace bluetooth_test
