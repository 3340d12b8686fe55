/*
 * Tracks whether the USB serial lines are present by testing the sysfs entries of ttyUSB0 to
 * ttyUSB4, and maps serial ports 6 to 10 onto them through the UART layer. check_lines runs from
 * the SIGIO handler. It compares a fresh scan with the stored state and calls the callback only on
 * a change, while API_SERIALUSB_Init sets the state from a scan and always calls the callback.
 * API_SERIALUSB_Initialize opens the ports and sets their speed, which Read and Write through the
 * UART layer need.
 */
#include "board/usb_serial.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <atomic>

#include "board/device_events.h"
#include "board/presence.h"
#include "core/baud_rates.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "orv/api_usb.h"

namespace orv::serialusb {
namespace {

// Entry i is ttyUSBi, which is serial port kFirstPort + i.
constexpr std::array<const char*, 5> kLineEntries = {
    "/sys/class/tty/ttyUSB0", "/sys/class/tty/ttyUSB1", "/sys/class/tty/ttyUSB2",
    "/sys/class/tty/ttyUSB3", "/sys/class/tty/ttyUSB4"};
// Index of ttyUSB4, whose presence code is what the callback gets on a disconnect and from
// API_SERIALUSB_Init.
constexpr size_t kFifthLine = 4;
constexpr uint32_t kFirstPort = 6;  // serial ports 6 to 10 are ttyUSB0 to ttyUSB4
constexpr uint32_t kLastPort = 10;
constexpr uint32_t kSpeed115200 = B115200;

// The USB serial lines take the table's rates up to 115200.
constexpr std::int32_t kHighestBaud = 115200;

// Written by the SIGIO handler and read by any thread: atomics only.
struct SerialUsbState {
  // 1 means the lines are connected and 0 means they are not; check_lines changes it only between
  // these two values.
  std::atomic<int32_t> state{1};  // available until a check finds otherwise
  // When set, all five entries must be present for the lines to count as connected; otherwise only
  // ttyUSB0 and ttyUSB1 must be.
  std::atomic<bool> five_port{false};
  std::atomic<UsbCallback> callback{nullptr};
};
SerialUsbState g_serial;

struct LineScan {
  // presence_code returns 0 for an entry that is present, so fifth_presence is 0 when ttyUSB4
  // exists.
  bool connected;
  int32_t fifth_presence;
};

// Tests all five entries every time, in order.
LineScan scan_lines() {
  std::array<int32_t, kLineEntries.size()> presence{};
  for (size_t i = 0; i < kLineEntries.size(); ++i)
    presence[i] = board::presence_code(kLineEntries[i]);
  // Example: ttyUSB0 and ttyUSB1 present and ttyUSB2 missing gives true while five_port is false,
  // but false once it is set.
  bool connected = presence[0] == 0 && presence[1] == 0;
  if (g_serial.five_port.load()) {
    for (int32_t p : presence) connected = connected && p == 0;
  }
  return {connected, presence[kFifthLine]};
}

}  // namespace

void set_five_port_serial() { g_serial.five_port.store(true); }
bool five_port_serial() { return g_serial.five_port.load(); }

void check_lines() {
  const LineScan scan = scan_lines();
  const int32_t state = g_serial.state.load();
  // On a connect the callback gets 1, and on a disconnect it gets the fifth line's raw code, not
  // 0. A scan that matches the stored state calls nothing.
  if (state == 0 && scan.connected) {
    g_serial.state.store(1);
    if (UsbCallback cb = g_serial.callback.load()) cb(1);
  } else if (state == 1 && !scan.connected) {
    g_serial.state.store(0);
    if (UsbCallback cb = g_serial.callback.load()) cb(scan.fifth_presence);
  }
}

}  // namespace orv::serialusb

namespace serialusb = orv::serialusb;

int32_t API_SERIALUSB_GetState(int32_t* state) {
  if (state == nullptr) return API_ERR_INVALID_PARAMETERS;
  *state = serialusb::g_serial.state.load();
  return API_ERR_NO_ERROR;
}

int32_t API_SERIALUSB_Init(UsbCallback callback) {
  if (callback != nullptr) serialusb::g_serial.callback.store(callback);
  const serialusb::LineScan scan = serialusb::scan_lines();
  serialusb::g_serial.state.store(scan.connected ? 1 : 0);
  // Unlike check_lines, this passes the fifth line's code even when the lines are connected. A
  // null callback keeps the one stored before.
  if (UsbCallback cb = serialusb::g_serial.callback.load()) cb(scan.fifth_presence);
  return API_ERR_NO_ERROR;
}

int32_t API_SERIALUSB_Initialize(void) {
  for (uint32_t port = serialusb::kFirstPort; port <= serialusb::kLastPort; ++port) {
    // The loop stops at the first port that fails, and the ports opened before it stay open.
    if (int32_t rc = API_UART_Open(port, O_RDWR | O_NOCTTY)) return rc;
    if (API_UART_SetBaudrate(port, serialusb::kSpeed115200) != API_ERR_NO_ERROR) {
      return API_ERR_UART_SET_BAUDRATE;
    }
  }
  return API_ERR_NO_ERROR;
}

int32_t API_SERIALUSB_Cleanup(void) {
  for (uint32_t port = serialusb::kFirstPort; port <= serialusb::kLastPort; ++port) {
    if (int32_t rc = API_UART_Close(port)) return rc;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_SERIALUSB_SetBaudrate(uint32_t port, int32_t baudrate) {
  const orv::core::BaudRate* rate = orv::core::find_baud(baudrate);
  // Example: 230400 is in the table but above the limit, so it is refused; 115200 passes and its
  // B115200 code goes to the UART layer.
  if (rate == nullptr || rate->baud > serialusb::kHighestBaud)
    return API_ERR_BAUDRATE_NOT_SUPPORTED;
  return API_UART_SetBaudrate(port, rate->code);
}

int32_t API_SERIALUSB_GetBaudrate(uint32_t port, int32_t* baudrate) {
  return API_UART_GetBaudrate(port, baudrate);
}

int32_t API_SERIALUSB_Read(uint32_t port, void* buffer, int32_t size) {
  return API_UART_Read(port, buffer, size);
}

int32_t API_SERIALUSB_Write(uint32_t port, const void* data, int32_t length) {
  return API_UART_Write(port, data, length);
}
