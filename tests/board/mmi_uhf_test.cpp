// Pushbuttons, the stored key flags and the external-UHF controls.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_mmi.h"
#include "orv/api_nor.h"
#include "orv/api_signal.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"
#include "vboard/peripherals.h"

namespace {

// Each test gets a fresh virtual board. Members are built in declaration order, so the core
// devices (the NOR among them) and the peripheral models attach to a board that already exists.
class Mmi : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::Peripherals peripherals{board};
};

TEST_F(Mmi, ButtonsReadTheirDriverRequests) {
  int32_t state = -1;
  EXPECT_EQ(API_MMI_GetButton0State(&state), API_ERR_PUSHBUTTON_OPEN) << "not open yet";
  ASSERT_EQ(API_MMI_Init(), API_ERR_NO_ERROR);
  // Only button 1 is pressed, so button 0 must read 0 and button 1 must read 1, each through a
  // driver request.
  peripherals.pushbuttons().press(1, true);
  EXPECT_EQ(API_MMI_GetButton0State(&state), API_ERR_NO_ERROR);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(API_MMI_GetButton1State(&state), API_ERR_NO_ERROR);
  EXPECT_EQ(state, 1);

  // The requests are counted before the invalid indices, so the later comparison proves that none
  // of them reached the driver.
  const int requests = peripherals.pushbuttons().requests();
  // Indices 2, -1 and the int32 extremes all lie outside 0..1. Each must fail with invalid
  // parameters and leave state at its -1 sentinel.
  for (const int32_t button : {2, -1, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(button);
    state = -1;
    EXPECT_EQ(API_MMI_GetButtonState(button, &state), API_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(state, -1) << "nothing stored";
  }
  EXPECT_EQ(peripherals.pushbuttons().requests(), requests) << "nothing sent";

  // While driver requests fail, a read reports the ioctl error instead of a state.
  peripherals.pushbuttons().fail_requests(true);
  EXPECT_EQ(API_MMI_GetButton0State(&state), API_ERR_PUSHBUTTON_IOCTL);
  // The close fails with EIO, so cleanup reports the cleanup error. Even so, the open count drops
  // to 0 and the descriptor is dropped, which is why a second cleanup has nothing to close and
  // returns no error.
  board.fail_close("/dev/pushbuttons", EIO);
  EXPECT_EQ(API_MMI_Cleanup(), API_ERR_PUSHBUTTON_CLEANUP);
  EXPECT_EQ(board.open_count("/dev/pushbuttons"), 0);
  EXPECT_EQ(API_MMI_GetButton0State(&state), API_ERR_PUSHBUTTON_OPEN) << "forgotten at cleanup";
  EXPECT_EQ(API_MMI_Cleanup(), API_ERR_NO_ERROR) << "nothing left to close";
}

TEST_F(Mmi, MissingDriverFailsInit) {
  // A missing device node makes init fail with the init error.
  board.set_device_missing("/dev/pushbuttons", true);
  EXPECT_EQ(API_MMI_Init(), API_ERR_PUSHBUTTON_INIT);
}

TEST_F(Mmi, StoredFlagsAreReadOnceAndClearedInNor) {
  // Two stored flag bytes at 0x3919E: flag0 is 0x00 and flag1 is 0x01.
  core.nor.program(0x3919E, {0x00, 0x01});
  ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR);
  int32_t flag0 = -1, flag1 = -1;
  // The first flag read loads both bytes and zeroes them in NOR, as the contents check below
  // shows.
  EXPECT_EQ(API_MMI_GetStoredFlag1(&flag1), API_ERR_NO_ERROR);
  EXPECT_EQ(flag1, 1);
  EXPECT_EQ(core.nor.contents(0x3919E, 2), (std::vector<std::uint8_t>{0, 0})) << "cleared";

  // NOR now holds 1,1 and seeks fail, yet the flags still read 0 and 1: both values were kept from
  // the first reading.
  core.nor.program(0x3919E, {0x01, 0x01});  // the second reading must not look at NOR
  core.nor.set_seek_failure(true);
  EXPECT_EQ(API_MMI_GetStoredFlag0(&flag0), API_ERR_NO_ERROR);
  EXPECT_EQ(flag0, 0);
  EXPECT_EQ(API_MMI_GetStoredFlag1(&flag1), API_ERR_NO_ERROR);
  EXPECT_EQ(flag1, 1);
  API_NOR_Cleanup();
}

// The first reading happens once, whichever of many threads comes first: every caller sees the
// flag that was in NOR, and NOR is read and cleared once.
TEST_F(Mmi, ManyFirstCallersShareOneReading) {
  core.nor.program(0x3919E, {0x01, 0x00});
  ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR);
  // Baseline for the seek count: across all 16 threads, exactly two more seeks are expected.
  const std::uint32_t seeks = board.calls(vboard::SeamCall::kLseek);
  constexpr int kThreads = 16;
  std::array<std::int32_t, kThreads> flags{};
  std::array<std::int32_t, kThreads> codes{};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot of flags and codes, so the arrays need no lock.
    threads.emplace_back([&, i] {
      codes[static_cast<size_t>(i)] = API_MMI_GetStoredFlag0(&flags[static_cast<size_t>(i)]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(codes[static_cast<size_t>(i)], API_ERR_NO_ERROR) << i;
    EXPECT_EQ(flags[static_cast<size_t>(i)], 1) << i;
  }
  EXPECT_EQ(board.calls(vboard::SeamCall::kLseek) - seeks, 2u) << "one read, one clearing write";
  API_NOR_Cleanup();
}

TEST_F(Mmi, StoredFlagFailures) {
  int32_t flag = -1;
  // Before API_NOR_Init, a flag read fails with the NOR read error.
  EXPECT_EQ(API_MMI_GetStoredFlag0(&flag), API_ERR_READING_NOR) << "NOR not open";
  ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR);
  // A short write makes the clearing write fail. The flag output keeps -1, so no value is reported
  // when NOR cannot be cleared.
  core.nor.set_short_write(true);
  EXPECT_EQ(API_MMI_GetStoredFlag0(&flag), API_ERR_NOR_WRITE);
  EXPECT_EQ(flag, -1);
  API_NOR_Cleanup();
}

TEST_F(Mmi, UhfSerialModeGoesToTheDriverAndIsRecorded) {
  ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Signal_Initialize(), API_ERR_NO_ERROR);
  // Mode 2 is refused before anything is written: the byte at 0x39197 stays erased at 0xFF.
  EXPECT_EQ(API_UHF_SetSerialMode(2), API_ERR_UHF_INVALID_SERIAL_MODE);
  EXPECT_EQ(core.nor.contents(0x39197, 1)[0], 0xFF) << "NOR untouched";

  // A valid mode goes to the GPIO driver and is recorded in NOR as its ASCII digit.
  EXPECT_EQ(API_UHF_SetSerialMode(1), API_ERR_NO_ERROR);
  EXPECT_EQ(peripherals.gpio().uhf_serial_mode(), 1);
  EXPECT_EQ(core.nor.contents(0x39197, 1)[0], '1');
  EXPECT_EQ(API_UHF_SetSerialMode(0), API_ERR_NO_ERROR);
  EXPECT_EQ(core.nor.contents(0x39197, 1)[0], '0');
  int32_t mode = -1;
  // Reading the mode back gives 0, the last one set.
  EXPECT_EQ(API_UHF_GetSerialMode(&mode), API_ERR_NO_ERROR);
  EXPECT_EQ(mode, 0);

  // When the driver request fails, NOR keeps the previous '0', so the driver is asked before NOR
  // is written.
  peripherals.gpio().fail_requests(true);
  EXPECT_EQ(API_UHF_SetSerialMode(1), API_ERR_UHF_IOCTL);
  EXPECT_EQ(core.nor.contents(0x39197, 1)[0], '0');
  API_Signal_Cleanup();
  API_NOR_Cleanup();
}

TEST_F(Mmi, UhfWithoutTheGpioDriverTouchesNoDescriptor) {
  // Without API_Signal_Initialize there is no GPIO descriptor: both set and get fail with the
  // ioctl error, and mode keeps -1.
  EXPECT_EQ(API_UHF_SetSerialMode(0), API_ERR_UHF_IOCTL);
  int32_t mode = -1;
  EXPECT_EQ(API_UHF_GetSerialMode(&mode), API_ERR_UHF_IOCTL);
  EXPECT_EQ(mode, -1);
}

}  // namespace
