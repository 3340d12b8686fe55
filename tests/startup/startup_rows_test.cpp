// The board modules in the API's start-up and shut-down, at their mask bits and in their order.
#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orv/api_core.h"
#include "orv/api_eth.h"
#include "orv/api_extender.h"
#include "orv/api_mount.h"
#include "orv/api_usb.h"
#include "orv/api_version.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"
#include "vboard/display_model.h"
#include "vboard/peripherals.h"
#include "vboard/pmu_model.h"

namespace {

// First line that `API_Initialize` prints.
const std::string kBanner = std::string("orv_api ") + ORV_API_VERSION_TEXT + "\n";

// The members are built in declaration order, so `board` exists before the core devices, the
// peripherals, the PMU and the display are added to it.
class StartupRows : public ::testing::Test {
 protected:
  // Checks the result inside the helper and returns only the printed text.
  std::string initialize(int32_t mask, int32_t expected_result = 0) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_Initialize(mask), expected_result);
    return testing::internal::GetCapturedStdout();
  }

  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::Peripherals peripherals{board};
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  vboard::DisplayModel& display = board.add_device<vboard::DisplayModel>("/dev/display");
};

TEST_F(StartupRows, EveryBoardModuleStartsAndStopsUnderItsBit) {
  // Preparation so each selected module can succeed: USB serial present, the netlink path present
  // and both mount checks scripted.
  peripherals.set_usb_serial_present(true, false);
  board.set_present("/var/netlink", true);
  peripherals.mount_scripts().configure(vboard::MountScripts::kInternalCheck, {false, 0, false});
  peripherals.mount_scripts().configure(vboard::MountScripts::kFlashfsCheck, {false, 0, false});
  const int32_t mask = API_MODULE_WATCHDOG | API_MODULE_SIGNAL | API_MODULE_USB | API_MODULE_MMI |
                       API_MODULE_BUZZER | API_MODULE_EXTENDER | API_MODULE_SERIALUSB |
                       API_MODULE_ETH | API_MODULE_MOUNT | API_MODULE_SPI | API_MODULE_PM;
  initialize(mask);

  // Starting the watchdog arms it with a 20 second timeout.
  EXPECT_TRUE(peripherals.watchdog().armed());
  EXPECT_EQ(peripherals.watchdog().timeout_seconds(), 20);
  EXPECT_EQ(board.open_count("/dev/gpio"), 1);
  EXPECT_EQ(board.open_count("/dev/pushbuttons"), 1);
  EXPECT_EQ(board.open_count("/dev/extender"), 1);
  EXPECT_EQ(peripherals.extender().reg(vboard::ExtenderModel::kDirectionA), 0x02);
  // The serial module opens each of the five USB serial lines exactly once.
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(board.serial_line("/dev/ttyUSB" + std::to_string(n))->open_count(), 1) << n;
  }
  int32_t state = -1;
  API_SERIALUSB_GetState(&state);
  EXPECT_EQ(state, 1);
  API_ETH_GetState(&state);
  EXPECT_EQ(state, 1);
  // Waiting on the mount returns 0, so the mount task finished.
  EXPECT_EQ(API_Mount_Wait(), 0) << "the mount task ran and released its waiter";
  EXPECT_EQ(API_IsInitialized(mask), 1);

  // Shut-down output is captured only to keep it off the test log.
  testing::internal::CaptureStdout();
  API_Cleanup();
  testing::internal::GetCapturedStdout();
  // Every device the start-up opened must be closed again, including the PMU.
  EXPECT_EQ(board.open_count("/dev/gpio"), 0);
  EXPECT_EQ(board.open_count("/dev/pushbuttons"), 0);
  EXPECT_EQ(board.open_count("/dev/extender"), 0);
  EXPECT_EQ(board.open_count("/dev/pmu"), 0);
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(board.serial_line("/dev/ttyUSB" + std::to_string(n))->open_count(), 0) << n;
  }
  EXPECT_FALSE(pmu.buzzer_sounding());
  const auto frames = pmu.frame_bytes();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()[1], 0xF2) << "the buzzer is switched off at shut-down";
  EXPECT_TRUE(peripherals.watchdog().armed()) << "nothing stops the watchdog at shut-down";
}

TEST_F(StartupRows, FailuresPrintTheirOperationAndTheLastOneDecides) {
  board.set_device_missing("/dev/watchdog", true);
  board.set_device_missing("/dev/extender", true);
  peripherals.set_usb_serial_present(false, false);
  // Watchdog and extender devices are missing and USB serial is absent. The lines keep the start
  // order, and the result is 10, the serial code, because that is the last failure.
  const std::string out =
      initialize(API_MODULE_WATCHDOG | API_MODULE_EXTENDER | API_MODULE_SERIALUSB, 10);
  EXPECT_EQ(out, kBanner +
                     "make_device_descriptors skipped\n"
                     "API_Watchdog_Init error\n"
                     "API_Extender_Init error (193)\n"
                     "API_SERIALUSB_Initialize error (10)\n");
  int32_t state = -1;
  API_SERIALUSB_GetState(&state);
  EXPECT_EQ(state, 0) << "the line check runs although the ports could not be opened";
}

// Start-up twice and shut-down twice: every second open replaces the first, every descriptor
// the API opened is closed, and a driver signal that arrives while the GPIO driver closes still
// finds the handlers.
TEST_F(StartupRows, RepeatedStartsAndStopsLeaveNoDescriptorOpen) {
  testing::internal::CaptureStdout();
  // The second start runs over a live first one; it must replace each descriptor, not add to it.
  API_Initialize(API_LOADER_MODULES);
  API_Initialize(API_LOADER_MODULES);
  testing::internal::GetCapturedStdout();
  // Snapshot of every device opened, taken so the check after cleanup covers all of them, not just
  // the ones listed below.
  const std::vector<std::string> devices = board.opened_devices();
  for (const char* path : {"/dev/gpio", "/dev/pushbuttons", "/dev/extender", "/dev/pmu",
                           "/dev/pps", "/dev/mtd3", "/dev/display"}) {
    EXPECT_EQ(board.open_count(path), 1) << path;
  }

  peripherals.gpio().signal_at_close(SIGIO);
  API_Cleanup();
  // A second cleanup with nothing open must close nothing twice and must not fail.
  API_Cleanup();
  for (const std::string& path : devices) EXPECT_EQ(board.open_count(path), 0) << path;
  // The core serial ports must be closed too.
  for (const vboard::SerialLine* line : core.ports) EXPECT_EQ(line->open_count(), 0);
}

// Where descriptor `fd` of this process leads.
std::string target_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[256] = {};
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n < 0 ? "(closed)" : std::string(target, static_cast<size_t>(n));
}

// Started with standard input, output and error closed, the API must not hand those numbers to
// the drivers: what it prints would reach them.
TEST_F(StartupRows, ClosedStandardDescriptorsAreNeverGivenToADevice) {
  // Copies of the standard descriptors are kept so they can be restored after the test.
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  API_Initialize(API_LOADER_MODULES);
  std::string targets[3];
  // Read while the API is still running, so each number shows what the API placed there.
  for (int fd = 0; fd < 3; ++fd) targets[fd] = target_of(fd);
  API_Cleanup();
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }

  // Each of 0, 1 and 2 must lead to /dev/null, so nothing printed can reach a device.
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(targets[fd], "/dev/null") << fd;
  // Every raw frame must parse as a valid frame of a correct size; printed text would break that.
  EXPECT_EQ(pmu.frames().size(), pmu.frame_bytes().size());
  for (const auto& frame : pmu.frames()) EXPECT_TRUE(frame.valid) << "no text reached the PMU";
  EXPECT_EQ(pmu.bad_sizes(), 0);
}

}  // namespace
