// The serial port layer over the virtual board's ptys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "core/uart_ports.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "platform/sys.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

using namespace std::chrono_literals;
using vboard::SeamCall;

// Same open flags the module uses: read and write, and no controlling terminal.
constexpr int32_t kModuleFlags = O_RDWR | O_NOCTTY;

// TearDown closes all ports, because the open state lives in the API, not in the board rebuilt for
// each test.
class Uart : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);

  void TearDown() override {
    for (uint32_t port = 0; port < API_UART_PORT_COUNT; ++port) API_UART_Close(port);
  }
};

// Port 12 is refused with 2 before any open call is made; port 11 opens whatever device the table
// names for it, here a plain device at "/dev/pushbuttons".
TEST_F(Uart, PortsAboveElevenAreRefusedWithoutOpeningAnything) {
  const uint32_t opens = board.calls(SeamCall::kOpen);
  EXPECT_EQ(API_UART_Open(12, kModuleFlags), 2);
  EXPECT_EQ(board.calls(SeamCall::kOpen), opens);

  auto& buttons = board.add_device<vboard::DeviceModel>("/dev/pushbuttons");
  (void)buttons;
  EXPECT_EQ(API_UART_Open(11, kModuleFlags), 0) << "port 11 is row 11 of the device table";
  EXPECT_EQ(board.open_count("/dev/pushbuttons"), 1);
}

TEST_F(Uart, OpenReadWriteClose) {
  ASSERT_EQ(API_UART_Open(1, kModuleFlags), 0);
  EXPECT_GE(orv::core::uart_descriptor(1), 0);
  EXPECT_EQ(devices.ports[1]->open_count(), 1);

  EXPECT_EQ(API_UART_Write(1, "AT\r", 3), 3);
  EXPECT_EQ(devices.ports[1]->read_master(3, 2s), "AT\r");
  devices.ports[1]->write_master("OK\r\n");
  char buffer[16] = {};
  EXPECT_EQ(API_UART_Read(1, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "OK\r\n");

  EXPECT_EQ(API_UART_Close(1), 0);
  // After a close, the descriptor reads back as kNotOpen and the line has no open left.
  EXPECT_EQ(orv::core::uart_descriptor(1), orv::core::kNotOpen);
  EXPECT_EQ(devices.ports[1]->open_count(), 0);
}

// A second open replaces the first, which is closed: one close then leaves nothing open.
TEST_F(Uart, ASecondOpenLeavesNoDescriptorBehind) {
  ASSERT_EQ(API_UART_Open(6, kModuleFlags), API_ERR_NO_ERROR);
  ASSERT_EQ(API_UART_Open(6, kModuleFlags), API_ERR_NO_ERROR);
  EXPECT_EQ(devices.ports[6]->open_count(), 1);
  EXPECT_EQ(API_UART_Close(6), API_ERR_NO_ERROR);
  EXPECT_EQ(devices.ports[6]->open_count(), 0);
  // One open left after two opens, yet two opens in total, shows that the second open closed the
  // first.
  EXPECT_EQ(devices.ports[6]->total_opens(), 2);
}

// A failed open returns 10 and leaves the descriptor at kNotOpen. For a port never opened (0), one
// whose open failed (2) and one out of range (12), reads and writes return 0 and the configuration
// calls return nonzero, all without a system call.
TEST_F(Uart, ClosedOrFailedPortsMakeNoSystemCall) {
  devices.ports[2]->set_available(false);
  EXPECT_EQ(API_UART_Open(2, kModuleFlags), 10);
  EXPECT_EQ(orv::core::uart_descriptor(2), orv::core::kNotOpen) << "close reports the failure";

  const uint32_t reads = board.calls(SeamCall::kRead);
  const uint32_t writes = board.calls(SeamCall::kWrite);
  const uint32_t closes = board.calls(SeamCall::kClose);
  const uint32_t terminal = board.calls(SeamCall::kTcgetattr);
  char buffer[8];
  int32_t baud = 0;
  UartConfig config{};
  for (const uint32_t port : {0u, 2u, 12u}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(API_UART_Read(port, buffer, sizeof buffer), 0);
    EXPECT_EQ(API_UART_Write(port, "x", 1), 0);
    EXPECT_NE(API_UART_SetBaudrate(port, B9600), 0);
    EXPECT_NE(API_UART_GetBaudrate(port, &baud), 0);
    EXPECT_NE(API_UART_SetConfig(port, UartConfig{B9600, 0}), 0);
    EXPECT_NE(API_UART_GetConfig(port, &config), 0);
  }
  // Close distinguishes the three cases: 0 for never opened, 11 after a failed open, 2 for out of
  // range.
  EXPECT_EQ(API_UART_Close(0), 0) << "never opened: nothing to close";
  EXPECT_EQ(API_UART_Close(2), 11) << "the last open failed";
  EXPECT_EQ(API_UART_Close(12), 2);
  EXPECT_EQ(board.calls(SeamCall::kRead), reads);
  EXPECT_EQ(board.calls(SeamCall::kWrite), writes);
  EXPECT_EQ(board.calls(SeamCall::kClose), closes);
  EXPECT_EQ(board.calls(SeamCall::kTcgetattr), terminal);
}

// SetBaudrate sets flow control per port: 0 and 4 lose CRTSCTS, 1, 3 and 5 get CRTSCTS and CLOCAL,
// and 6 and 10 also get PARENB. Both speeds are set to the requested code, and the queues are
// flushed exactly once with TCIOFLUSH.
TEST_F(Uart, FlowControlFollowsThePort) {
  struct Case {
    uint32_t port;
    tcflag_t present;
    tcflag_t absent;
  };
  const Case cases[] = {
      {0, 0, CRTSCTS},
      {1, CRTSCTS | CLOCAL, 0},
      {3, CRTSCTS | CLOCAL, 0},
      {4, 0, CRTSCTS},
      {5, CRTSCTS | CLOCAL, 0},
      {6, CRTSCTS | CLOCAL | PARENB, 0},
      {10, CRTSCTS | CLOCAL | PARENB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ASSERT_EQ(API_UART_Open(c.port, kModuleFlags), 0);
    // Ask for hardware flow control first, so that its removal shows.
    termios before{};
    const int fd = orv::core::uart_descriptor(c.port);
    ASSERT_EQ(orv::sys::tcgetattr(fd, &before), 0);
    before.c_cflag |= CRTSCTS;
    ASSERT_EQ(orv::sys::tcsetattr(fd, TCSANOW, &before), 0);

    EXPECT_EQ(API_UART_SetBaudrate(c.port, B115200), 0);
    const vboard::SerialLine& line = *devices.ports[c.port];
    const termios asked = line.last_requested_settings();
    EXPECT_EQ(asked.c_cflag & c.present, c.present);
    EXPECT_EQ(asked.c_cflag & c.absent, 0u);
    EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&asked), static_cast<speed_t>(B115200));
    EXPECT_EQ(line.flushes(), std::vector<int>{TCIOFLUSH});
  }
}

// Whether the terminal under the port keeps `code` at all (an emulated 32-bit build's terminal
// layer drops the speeds above 460800).
bool line_holds(int fd, speed_t code) {
  // Sets both speeds to code and reads them back; false if any terminal call fails or the output
  // speed comes back different.
  termios t{};
  if (orv::sys::tcgetattr(fd, &t) != 0) return false;
  cfsetospeed(&t, code);
  cfsetispeed(&t, code);
  termios back{};
  return orv::sys::tcsetattr(fd, TCSANOW, &t) == 0 && orv::sys::tcgetattr(fd, &back) == 0 &&
         cfgetospeed(&back) == code;
}

// GetBaudrate turns codes it knows into baud numbers (B9600 gives 9600) and returns other codes
// unchanged (B300 gives B300's own value), while GetConfig returns the code as it was set.
TEST_F(Uart, SpeedsReadBackAsBaudNumbersOrRawCodes) {
  ASSERT_EQ(API_UART_Open(3, kModuleFlags), 0);
  struct Case {
    speed_t code;
    int32_t baud;
  };
  const Case cases[] = {
      {B1200, 1200},
      {B9600, 9600},
      {B57600, 57600},
      {B115200, 115200},
      {B460800, 460800},
      {B921600, 921600},
      {B300, static_cast<int32_t>(B300)},  // not in the table: the raw code
      {B1152000, static_cast<int32_t>(B1152000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // A speed the terminal cannot keep is printed and skipped rather than failed.
    if (!line_holds(orv::core::uart_descriptor(3), c.code)) {
      std::cout << "speed code " << c.code << " not kept by this terminal layer: skipped\n";
      continue;
    }
    ASSERT_EQ(API_UART_SetConfig(3, UartConfig{static_cast<uint32_t>(c.code), 0}), 0);
    int32_t baud = 0;
    ASSERT_EQ(API_UART_GetBaudrate(3, &baud), 0);
    EXPECT_EQ(baud, c.baud);
    UartConfig config{};
    ASSERT_EQ(API_UART_GetConfig(3, &config), 0);
    EXPECT_EQ(config.speed, static_cast<uint32_t>(c.code));
  }
  EXPECT_NE(B1152000, 1152000) << "the raw code is not the baud number";
  EXPECT_NE(B300, 300);
}

// SetConfig keeps only the low byte of the line discipline (0x0302 becomes 0x02), applies the
// speed, and, unlike SetBaudrate, does not flush.
TEST_F(Uart, SetConfigTakesTheLowByteOfTheLineDisciplineAndDoesNotFlush) {
  ASSERT_EQ(API_UART_Open(3, kModuleFlags), 0);
  ASSERT_EQ(API_UART_SetConfig(3, UartConfig{B38400, 0x0302}), 0);
  const termios asked = devices.ports[3]->last_requested_settings();
  EXPECT_EQ(asked.c_line, 0x02);
  EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B38400));
  EXPECT_TRUE(devices.ports[3]->flushes().empty());
}

// Each terminal call's failure has its operation's own code: a port whose device is no terminal.
TEST_F(Uart, TerminalFailuresGiveEachOperationsOwnCode) {
  // The device opens like any file, but every terminal call on it fails, so each operation's own
  // error code shows.
  board.add_device<vboard::DeviceModel>("/dev/ttyS2");  // a character device, not a terminal
  ASSERT_EQ(API_UART_Open(2, kModuleFlags), API_ERR_NO_ERROR);
  int32_t baud = 0;
  UartConfig config{};
  EXPECT_EQ(API_UART_SetConfig(2, UartConfig{B9600, 0}), API_ERR_UART_SET_CONFIG);
  EXPECT_EQ(API_UART_GetConfig(2, &config), API_ERR_UART_GET_CONFIG);
  EXPECT_EQ(API_UART_SetBaudrate(2, B9600), API_ERR_UART_SET_BAUDRATE);
  EXPECT_EQ(API_UART_GetBaudrate(2, &baud), API_ERR_UART_GET_BAUDRATE);
}

// A code the terminal does not know would be ignored by the system, the old speed staying in
// force: it is refused before anything is flushed or applied.
TEST_F(Uart, SpeedCodesTheTerminalDoesNotKnowAreRefused) {
  ASSERT_EQ(API_UART_Open(3, kModuleFlags), API_ERR_NO_ERROR);
  ASSERT_EQ(API_UART_SetConfig(3, UartConfig{B9600, 0}), API_ERR_NO_ERROR);
  const std::size_t applied = devices.ports[3]->requested_settings().size();
  // Both setters refuse three values: one no terminal knows, the baud number 115200 passed in
  // place of a code, and all ones. The refusals add no settings and no flushes, and the speed
  // reads back as 9600.
  for (const std::uint32_t code : {0x7FFFu, 115200u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(API_UART_SetBaudrate(3, code), API_ERR_BAUDRATE_NOT_SUPPORTED);
    EXPECT_EQ(API_UART_SetConfig(3, UartConfig{code, 0}), API_ERR_BAUDRATE_NOT_SUPPORTED);
  }
  EXPECT_EQ(devices.ports[3]->requested_settings().size(), applied);
  EXPECT_TRUE(devices.ports[3]->flushes().empty());
  int32_t baud = 0;
  ASSERT_EQ(API_UART_GetBaudrate(3, &baud), API_ERR_NO_ERROR);
  EXPECT_EQ(baud, 9600);
}

}  // namespace
