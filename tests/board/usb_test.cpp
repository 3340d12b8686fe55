/*
 * Drives the library's USB services on a virtual board: serial availability checks with their
 * callback, gadget mode switching with its record in NOR flash, media and cable state, and the
 * five USB serial ports. The fixture opens NOR in SetUp and closes it in TearDown, because the
 * mode record is written there. Callbacks append what they receive to a shared vector. The virtual
 * board's shell log, write counter and device presence show what each call did.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "board/usb_serial.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "orv/api_usb.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"
#include "vboard/peripherals.h"

namespace {

// Collects each value passed to a callback registered in this file.
std::vector<int32_t> g_calls;
void record(int32_t value) { g_calls.push_back(value); }

class Usb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR); }
  void TearDown() override { API_NOR_Cleanup(); }

  int32_t serial_state() const {
    int32_t state = -1;
    EXPECT_EQ(API_SERIALUSB_GetState(&state), API_ERR_NO_ERROR);
    return state;
  }
  int32_t mode() const {
    int32_t m = -1;
    EXPECT_EQ(API_USB_GetMode(&m), API_ERR_NO_ERROR);
    return m;
  }
  // Reads the single byte at NOR offset 0x39001, where the mode is recorded as an ASCII digit;
  // 0xFF there means no mode was written.
  std::uint8_t nor_mode_byte() const { return core.nor.contents(0x39001, 1)[0]; }

  // Declared in this order because the core devices and the peripherals are both built on this
  // board.
  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::Peripherals peripherals{board};
};

TEST_F(Usb, SerialStateIsAvailableUntilACheckSaysOtherwise) {
  // Before any check the serial state reads 1; the first init's check turns it to 0, and the
  // callback receives -1.
  EXPECT_EQ(serial_state(), 1);
  EXPECT_EQ(API_SERIALUSB_Init(record), API_ERR_NO_ERROR);
  EXPECT_EQ(serial_state(), 0);
  EXPECT_EQ(g_calls, std::vector<int32_t>{-1});
}

TEST_F(Usb, TwoPortRuleNeedsOnlyTheFirstTwoLines) {
  // With this line setup the two-port rule reports the serial link as available.
  peripherals.set_usb_serial_lines_present(2, false);
  EXPECT_EQ(API_SERIALUSB_Init(record), API_ERR_NO_ERROR);
  EXPECT_EQ(serial_state(), 1);
  // The callback is called although nothing changed, with the fifth line's presence.
  EXPECT_EQ(API_SERIALUSB_Init(nullptr), API_ERR_NO_ERROR);
  EXPECT_EQ(g_calls, (std::vector<int32_t>{-1, -1}));
}

TEST_F(Usb, FivePortRuleNeedsAllFiveLines) {
  // Switches the check to the five-port rule. The four-line setup then gives state 0 and the
  // five-line setup gives 1, while the callback records -1 and then 0.
  orv::serialusb::set_five_port_serial();
  peripherals.set_usb_serial_lines_present(4, false);
  EXPECT_EQ(API_SERIALUSB_Init(record), API_ERR_NO_ERROR);
  EXPECT_EQ(serial_state(), 0);

  peripherals.set_usb_serial_lines_present(5, false);
  EXPECT_EQ(API_SERIALUSB_Init(nullptr), API_ERR_NO_ERROR);
  EXPECT_EQ(serial_state(), 1);
  EXPECT_EQ(g_calls, (std::vector<int32_t>{-1, 0}));
}

TEST_F(Usb, ModeSwitchingGoesThroughNone) {
  // Mode 3 is refused before any NOR write or shell command.
  EXPECT_EQ(API_USB_SetMode(3), API_ERR_USB_INVALID_MODE);
  EXPECT_EQ(nor_mode_byte(), 0xFF) << "nothing written";
  EXPECT_TRUE(board.shell().commands().empty());

  EXPECT_EQ(API_USB_SetMode(1), API_ERR_NO_ERROR);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(nor_mode_byte(), '1');
  EXPECT_TRUE(board.present("/dev/ttygserial")) << "the serial gadget is up";

  const std::size_t commands = board.shell().commands().size();
  const std::uint32_t writes = board.calls(vboard::SeamCall::kWrite);
  // Moving between serial and storage without passing through 0 is refused, with no command run
  // and no write. Asking again for the mode already in force succeeds.
  EXPECT_EQ(API_USB_SetMode(2), API_ERR_USB_MODE_NOT_NONE) << "storage while serial";
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(board.shell().commands().size(), commands) << "nothing run";
  EXPECT_EQ(board.calls(vboard::SeamCall::kWrite), writes) << "nothing written";
  EXPECT_EQ(API_USB_SetMode(1), API_ERR_NO_ERROR) << "the mode in force is not refused";

  // Each switch to 0 runs rmmod for both g_serial and g_storage, even when one of them is not
  // loaded. That is why the log holds that pair twice before g_storage is inserted.
  EXPECT_EQ(API_USB_SetMode(0), API_ERR_NO_ERROR);
  EXPECT_EQ(API_USB_SetMode(0), API_ERR_NO_ERROR) << "both modules are unloaded again";
  EXPECT_EQ(API_USB_SetMode(2), API_ERR_NO_ERROR);
  EXPECT_EQ(nor_mode_byte(), '2');
  EXPECT_EQ(board.shell().commands(),
            (std::vector<std::string>{
                "insmod /lib/modules/2.6.19/kernel/drivers/usb/gadget/g_serial.ko",
                "rmmod g_serial", "rmmod g_storage", "rmmod g_serial", "rmmod g_storage",
                "insmod /lib/modules/2.6.19/kernel/drivers/usb/gadget/g_storage.ko"}));
  EXPECT_FALSE(board.present("/dev/ttygserial"));
}

// The mode is read from any thread while another switches it: the thread sanitizer leg shows a
// plain field shared that way.
TEST_F(Usb, TheModeIsReadWhileAnotherThreadSwitchesIt) {
  std::atomic<bool> done{false};
  // The reader must only ever see 0, 1 or 2 while the main thread flips between 1 and 0 twenty
  // times.
  std::thread reader([&] {
    while (!done.load()) {
      int32_t seen = -1;
      API_USB_GetMode(&seen);
      EXPECT_TRUE(seen >= 0 && seen <= 2) << seen;
    }
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(API_USB_SetMode(1), API_ERR_NO_ERROR);
    EXPECT_EQ(API_USB_SetMode(0), API_ERR_NO_ERROR);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(mode(), 0);
}

TEST_F(Usb, ModeRecordFailsWithoutNor) {
  // With NOR closed, the record write fails with the seek code, yet the mode still becomes 1.
  API_NOR_Cleanup();
  EXPECT_EQ(API_USB_SetMode(1), API_ERR_NOR_SEEK);
  EXPECT_EQ(mode(), 1) << "the mode follows the request whatever the record";
}

TEST_F(Usb, MediaPresentAtInitIsReported) {
  // Media already present at init is reported to the callback as 0, while the media state reads 1
  // and the cable state 0.
  board.set_present("/dev/sda1", true);
  EXPECT_EQ(API_USB_Init(record), API_ERR_NO_ERROR);
  EXPECT_EQ(g_calls, std::vector<int32_t>{0});
  int32_t media = -1;
  EXPECT_EQ(API_USB_GetMediaState(&media), API_ERR_NO_ERROR);
  EXPECT_EQ(media, 1);
  int32_t cable = -1;
  EXPECT_EQ(API_USB_GetCableState(&cable), API_ERR_NO_ERROR);
  EXPECT_EQ(cable, 0);
}

TEST_F(Usb, SerialPortsOpenAt115200AndRatesMapToSpeedCodes) {
  peripherals.set_usb_serial_present(true, false);
  // Initialization opens /dev/ttyUSB0 to /dev/ttyUSB4 and asks for 115200 baud on each.
  ASSERT_EQ(API_SERIALUSB_Initialize(), API_ERR_NO_ERROR);
  for (int n = 0; n < 5; ++n) {
    const auto* line = board.serial_line("/dev/ttyUSB" + std::to_string(n));
    ASSERT_TRUE(line->has_requested_settings());
    const termios asked = line->last_requested_settings();
    EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B115200));
  }
  int32_t baud = 0;
  // 57600 is a supported rate and reads back unchanged; 230400 is refused.
  EXPECT_EQ(API_SERIALUSB_SetBaudrate(8, 57600), API_ERR_NO_ERROR);
  EXPECT_EQ(API_SERIALUSB_GetBaudrate(8, &baud), API_ERR_NO_ERROR);
  EXPECT_EQ(baud, 57600);
  EXPECT_EQ(API_SERIALUSB_SetBaudrate(8, 230400), API_ERR_BAUDRATE_NOT_SUPPORTED);
  // Port 10 writes to /dev/ttyUSB4, whose master side receives the four bytes within five seconds;
  // after cleanup the same write sends 0 bytes.
  EXPECT_EQ(API_SERIALUSB_Write(10, "ping", 4), 4);
  EXPECT_EQ(board.serial_line("/dev/ttyUSB4")->read_master(4, std::chrono::seconds(5)), "ping");
  EXPECT_EQ(API_SERIALUSB_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_SERIALUSB_Write(10, "ping", 4), 0) << "closed";
}

}  // namespace
