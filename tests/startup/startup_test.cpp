// Start-up and shut-down of the API on a virtual board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "board/nor_defaults.h"
#include "board/nor_layout.h"
#include "orv/api_core.h"
#include "orv/api_debug.h"
#include "orv/api_uart.h"
#include "orv/api_version.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

using vboard::SeamCall;
namespace nor = orv::nor;

// First line that `API_Initialize` prints.
const std::string kBanner = std::string("orv_api ") + ORV_API_VERSION_TEXT + "\n";
// Lock file that start-up writes and cleanup deletes.
constexpr const char* kPidPath = "/var/orv.pid";

class Startup : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);

  struct Run {
    int32_t result;
    std::string out;
    std::string err;
  };
  // Captures both streams around one start-up and returns the result with the text of each.
  Run initialize(int32_t mask) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = API_Initialize(mask);
    std::string out = testing::internal::GetCapturedStdout();
    return {result, out, testing::internal::GetCapturedStderr()};
  }

  // The file counts as present whenever the board model can read it.
  bool pid_file_exists() const {
    std::string text;
    return board.read_file(kPidPath, text);
  }
  // Reads one byte of the NOR model's contents.
  std::uint8_t flash_byte(std::uint32_t address) const {
    return devices.nor.contents(address, 1)[0];
  }
};

TEST_F(Startup, MaskZeroOpensPpsAndWritesThePidFile) {
  // Mask 0 still opens PPS and writes the pid file, but does not touch the flash, make any node or
  // write a configuration file.
  const Run run = initialize(0);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, kBanner + "make_device_descriptors skipped\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(board.open_count("/dev/pps"), 1);
  std::string pid;
  ASSERT_TRUE(board.read_file(kPidPath, pid));
  // The file holds the process id followed by a newline.
  EXPECT_EQ(pid, std::to_string(::getpid()) + "\n");
  // The NOR flag has no open device to go to: nothing at all is written to the flash.
  EXPECT_EQ(board.open_count("/dev/mtd3"), 0);
  EXPECT_EQ(board.calls(SeamCall::kLseek), 0u);
  // The flag byte keeps its starting 0xFF.
  EXPECT_EQ(flash_byte(nor::kInitFlagAddress), 0xFF);
  EXPECT_EQ(board.calls(SeamCall::kMknod), 0u);
  std::string config;
  EXPECT_FALSE(board.read_file("/etc/orv_api.cfg", config)) << "devices bit clear: no file";
}

TEST_F(Startup, AMissingPpsDeviceGives41) {
  board.set_device_missing("/dev/pps", true);
  // A missing PPS returns 41 and prints to both streams, the system error text on stderr, yet
  // start-up continues.
  const Run run = initialize(0);
  EXPECT_EQ(run.result, 41);
  EXPECT_EQ(run.err, "PPS open error: No such file or directory\n");
  EXPECT_EQ(run.out, kBanner + "make_device_descriptors skipped\nopen PPS_DEVICE error (41)\n");
  EXPECT_TRUE(pid_file_exists()) << "start-up goes on";
}

TEST(StartupResult, TheLastFailingStepDecides) {
  struct Case {
    const char* what;
    int32_t mask;
    bool nor_missing;
    bool pps_missing;
    bool config_unwritable;
    bool pid_unwritable;
    int32_t result;
    std::string messages;  // after the banner and the devices line
  };
  // Together the cases fix the step order: configuration, then NOR, then PPS, then the pid file.
  // "NOR, then PPS" gives 41, not 77, because PPS runs later. An unwritable configuration gives 5
  // with no line, and NOR's 77 overrides it.
  const Case cases[] = {
      {"NOR, then PPS", API_MODULE_NOR, true, true, false, false, 41,
       "API_NOR_Init error (77)\nopen PPS_DEVICE error (41)\n"},
      {"NOR alone", API_MODULE_NOR, true, false, false, false, 77, "API_NOR_Init error (77)\n"},
      {"PPS, then the pid file", 0, false, true, false, true, 5,
       "open PPS_DEVICE error (41)\nUnable to create lock file '/var/orv.pid'\n"},
      {"configuration, then NOR", API_MODULE_DEVICES | API_MODULE_NOR, true, false, true, false, 77,
       "API_NOR_Init error (77)\n"},
      {"configuration alone", API_MODULE_DEVICES, false, false, true, false, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh board, and `API_Cleanup` runs after each, so no device, file or
    // module mask carries into the next case.
    vboard::Board case_board;  // each case on a board of its own
    vboard::add_core_devices(case_board);
    case_board.set_device_missing("/dev/mtd3", c.nor_missing);
    case_board.set_device_missing("/dev/pps", c.pps_missing);
    if (c.config_unwritable) case_board.fail_open("/etc/orv_api.cfg", EROFS);
    if (c.pid_unwritable) case_board.fail_open(kPidPath, EACCES);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t result = API_Initialize(c.mask);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    API_Cleanup();
    EXPECT_EQ(result, c.result);
    // The "skipped" line is printed only when the devices bit is clear.
    const std::string devices_line = (c.mask & API_MODULE_DEVICES) != 0
                                         ? std::string()
                                         : std::string("make_device_descriptors skipped\n");
    EXPECT_EQ(out, kBanner + devices_line + c.messages);
  }
}

TEST_F(Startup, TheNorFlagFollowsBit0x8000) {
  // Without cleanup between runs, the flag byte follows each start-up: 1, then 0 when the off bit
  // is set, then 1 again.
  EXPECT_EQ(initialize(API_MODULE_NOR).result, 0);
  EXPECT_EQ(flash_byte(nor::kInitFlagAddress), 1);
  EXPECT_EQ(initialize(API_MODULE_NOR | API_MODULE_NOR_FLAG_OFF).result, 0);
  EXPECT_EQ(flash_byte(nor::kInitFlagAddress), 0);
  EXPECT_EQ(initialize(API_MODULE_NOR).result, 0);
  EXPECT_EQ(flash_byte(nor::kInitFlagAddress), 1);
}

TEST_F(Startup, TheDefaultImageLeavesTheFollowingParametersAlone) {
  // Parameters programmed before start-up, so the test can see that writing the default image
  // leaves them alone.
  devices.nor.program(nor::kStoredKeyFlagsAddress, {0x01, 0x00});
  devices.nor.program(nor::kGsmNetworkAddress, {'2'});
  EXPECT_EQ(initialize(API_MODULE_NOR | API_MODULE_NOR_DEFAULTS).result, 0);
  const auto& image = nor::default_image();
  EXPECT_EQ(devices.nor.contents(nor::kAreaAddress, image.size()),
            std::vector<std::uint8_t>(image.begin(), image.end()));
  // Both stored key flag bytes are kept, and the byte after them stays 0xFF.
  EXPECT_EQ(devices.nor.contents(nor::kStoredKeyFlagsAddress, 2),
            (std::vector<std::uint8_t>{0x01, 0x00}));
  EXPECT_EQ(flash_byte(nor::kInitFlagAddress), 1) << "the flag written before the image stays";
  EXPECT_EQ(flash_byte(nor::kGsmNetworkAddress), '2');
  EXPECT_EQ(flash_byte(nor::kStoredKeyFlagsAddress + 2), 0xFF);
}

TEST_F(Startup, TheModuleMaskAccumulatesUntilCleanup) {
  // An empty mask always counts as initialized, even before any start-up.
  EXPECT_EQ(API_IsInitialized(0), 1);
  EXPECT_EQ(API_IsInitialized(API_MODULE_EXTENDER), 0);
  initialize(API_LOADER_MODULES);
  EXPECT_EQ(API_IsInitialized(API_MODULE_EXTENDER), 1);
  EXPECT_EQ(API_IsInitialized(API_LOADER_MODULES), 1);
  EXPECT_EQ(API_IsInitialized(API_MODULE_GSM), 0);
  // Every requested bit must have been started; having one of them is not enough.
  EXPECT_EQ(API_IsInitialized(API_MODULE_EXTENDER | API_MODULE_GSM), 0);
  initialize(API_MODULE_GSM);
  // A second start-up adds its bits to the first one's.
  EXPECT_EQ(API_IsInitialized(API_LOADER_MODULES | API_MODULE_GSM), 1);
  EXPECT_EQ(board.open_count("/dev/pps"), 1) << "a second start-up does not leak the first";
  EXPECT_EQ(board.open_count("/dev/mtd3"), 1);

  testing::internal::CaptureStdout();
  // Cleanup clears the mask, closes PPS and the flash, deletes the pid file and prints nothing.
  API_Cleanup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "shut-down reports nothing";
  EXPECT_EQ(API_IsInitialized(API_MODULE_EXTENDER), 0);
  EXPECT_EQ(API_IsInitialized(0), 1);
  EXPECT_EQ(board.open_count("/dev/pps"), 0);
  EXPECT_EQ(board.open_count("/dev/mtd3"), 0);
  EXPECT_FALSE(pid_file_exists());
}

TEST_F(Startup, CleanupWithoutStartupClosesNothingAndDeletesThePidFile) {
  // A pid file left from an earlier run.
  board.write_file(kPidPath, "4242\n");
  API_Cleanup();
  EXPECT_FALSE(pid_file_exists());
  // With nothing started, no descriptor is closed; the pid file is still unlinked, exactly once.
  EXPECT_EQ(board.calls(SeamCall::kClose), 0u);
  EXPECT_EQ(board.calls(SeamCall::kUnlink), 1u);
}

TEST_F(Startup, CleanupSwitchesMirrorsAndLogsOff) {
  initialize(0);
  ASSERT_EQ(API_Debug_SetPortMirror(3, 1), 0);
  ASSERT_EQ(API_Debug_SetPortLog(6, 1), 0);
  // Port 11, the highest index, is turned on to show that cleanup also reaches the end of the port
  // range.
  ASSERT_EQ(API_Debug_SetPortMirror(11, 1), 0);
  API_Cleanup();
  // Room for 12 ports, indices 0 to 11.
  int32_t index[12] = {};
  int32_t state[12] = {};
  ASSERT_EQ(API_Debug_GetPortMirrors(index, state), 0);
  EXPECT_EQ(state[3], 0);
  EXPECT_EQ(state[11], 0) << "port 11 is a serial port like the others";
  ASSERT_EQ(API_Debug_GetPortLogs(index, state), 0);
  EXPECT_EQ(state[6], 0);
  EXPECT_EQ(devices.ports[0]->open_count(), 0) << "no mirror holds the debug port open";
}

TEST_F(Startup, AReadOnlyEtcKeepsTheBuiltInTableAndGoesOn) {
  board.fail_open("/etc/orv_api.cfg", EROFS);
  // The configuration write fails with EROFS, giving 5 and no line. The devices bit is set, so no
  // "skipped" line appears and the output is just the banner.
  const Run run = initialize(API_MODULE_DEVICES | API_MODULE_NOR);
  EXPECT_EQ(run.result, 5);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(board.open_count("/dev/mtd3"), 1) << "the modules still start";
  EXPECT_FALSE(board.nodes().empty()) << "the nodes are still made";
  EXPECT_TRUE(pid_file_exists());
}

}  // namespace
