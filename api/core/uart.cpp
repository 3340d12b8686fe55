// The serial port layer: one descriptor per port number, opened by the device table's path.
#include <termios.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "core/baud_rates.h"
#include "core/descriptor.h"
#include "core/device_table.h"
#include "core/port_debug.h"
#include "core/uart_ports.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

static_assert(orv::core::kPortCount == API_UART_PORT_COUNT);

namespace orv::core {

namespace {

// Per port: its descriptor, and whether the last open failed (close reports that). Written by
// open and close only; the modules' tasks read the descriptor while transferring.
struct PortState {
  DescriptorSlot fd;
  std::atomic<bool> open_failed{false};
};
std::array<PortState, kPortCount> g_ports{};

bool valid(std::uint32_t port) { return port < kPortCount; }

// The descriptor of an open port, or kNotOpen. The terminal calls are made only on an open port.
int open_descriptor(std::uint32_t port) { return g_ports[port].fd.load(); }

// Flow control by port: the modem, GNSS, Bluetooth and UHF receiver lines use RTS/CTS; the USB
// serial lines also carry parity; the debug port, the UHF transmitter and port 11 must not
// hold their output for a CTS that is never raised.
struct FlowControl {
  tcflag_t add;
  tcflag_t remove;
};
constexpr FlowControl kHardware{CRTSCTS | CLOCAL, 0};
constexpr FlowControl kHardwareParity{CRTSCTS | CLOCAL | PARENB, 0};
constexpr FlowControl kNone{0, CRTSCTS};
constexpr std::array<FlowControl, kPortCount> kFlowControl = {
    kNone,           kHardware,       kHardware,       kHardware,       kNone,           kHardware,
    kHardwareParity, kHardwareParity, kHardwareParity, kHardwareParity, kHardwareParity, kNone};

// The read-back of API_UART_GetBaudrate stops at 921600: a faster code, or one the table does not
// know, comes back as the code itself.
constexpr std::int32_t kHighestReadBackBaud = 921600;

std::int32_t baud_of(speed_t code) {
  const BaudRate* rate = find_speed_code(code);
  if (rate == nullptr || rate->baud > kHighestReadBackBaud) return static_cast<std::int32_t>(code);
  return rate->baud;
}

// Puts `speed` into both speeds of `settings`; false for a code the terminal does not know,
// which the system would otherwise ignore and leave the old speed in force.
bool set_speeds(termios& settings, std::uint32_t speed) {
  const auto code = static_cast<speed_t>(speed);
  return cfsetispeed(&settings, code) == 0 && cfsetospeed(&settings, code) == 0;
}

// The bytes of a transfer that went through, to the debug port and the port's log.
void copy_traffic(std::uint32_t port, const void* data, ssize_t count) {
  if (count <= 0) return;
  if (port_mirror_on(port)) {
    if (const int debug = open_descriptor(kDebugPort); debug != kNotOpen) {
      sys::write(debug, data, static_cast<size_t>(count));
    }
  }
  if (port_log_on(port)) write_port_log(port, data, static_cast<std::int32_t>(count));
}

}  // namespace

int uart_descriptor(std::uint32_t port) { return valid(port) ? open_descriptor(port) : kNotOpen; }

}  // namespace orv::core

namespace core = orv::core;
namespace sys = orv::sys;

int32_t API_UART_Open(uint32_t port, int32_t flags) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  const int fd = sys::open(core::device_path(port), flags);
  // A second open replaces the first, which is closed; a failed one leaves the port closed.
  core::replace_descriptor(core::g_ports[port].fd, fd);
  core::g_ports[port].open_failed.store(fd < 0);
  return fd >= 0 ? API_ERR_NO_ERROR : API_ERR_UART_OPEN;
}

int32_t API_UART_Close(uint32_t port) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  if (core::g_ports[port].open_failed.exchange(false)) return API_ERR_UART_CLOSE;
  switch (core::close_descriptor(core::g_ports[port].fd)) {
    case core::Closed::kNothingOpen:
    case core::Closed::kClosed:
      return API_ERR_NO_ERROR;
    case core::Closed::kCloseFailed:
      break;
  }
  return API_ERR_UART_CLOSE;
}

int32_t API_UART_Read(uint32_t port, void* buffer, int32_t size) {
  if (!core::valid(port)) return 0;
  const int fd = core::open_descriptor(port);
  if (fd == core::kNotOpen) return 0;
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  ssize_t n = 0;
  do {
    n = sys::read(fd, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  core::copy_traffic(port, buffer, n);
  return static_cast<int32_t>(n);
}

int32_t API_UART_Write(uint32_t port, const void* data, int32_t length) {
  if (!core::valid(port)) return 0;
  const int fd = core::open_descriptor(port);
  if (fd == core::kNotOpen) return 0;
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  ssize_t n = 0;
  do {
    n = sys::write(fd, data, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  core::copy_traffic(port, data, n);
  return static_cast<int32_t>(n);
}

int32_t API_UART_SetBaudrate(uint32_t port, uint32_t speed) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  const int fd = core::open_descriptor(port);
  termios settings{};
  if (fd == core::kNotOpen || sys::tcgetattr(fd, &settings) != 0) return API_ERR_UART_SET_BAUDRATE;
  const core::FlowControl flow = core::kFlowControl[port];
  settings.c_cflag = (settings.c_cflag & ~flow.remove) | flow.add;
  if (!core::set_speeds(settings, speed)) return API_ERR_BAUDRATE_NOT_SUPPORTED;
  sys::tcflush(fd, TCIOFLUSH);
  if (sys::tcsetattr(fd, TCSANOW, &settings) != 0) return API_ERR_UART_SET_BAUDRATE;
  return API_ERR_NO_ERROR;
}

int32_t API_UART_GetBaudrate(uint32_t port, int32_t* baud) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  const int fd = core::open_descriptor(port);
  termios settings{};
  if (baud == nullptr || fd == core::kNotOpen || sys::tcgetattr(fd, &settings) != 0) {
    return API_ERR_UART_GET_BAUDRATE;
  }
  *baud = core::baud_of(cfgetospeed(&settings));
  return API_ERR_NO_ERROR;
}

int32_t API_UART_SetConfig(uint32_t port, UartConfig config) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  const int fd = core::open_descriptor(port);
  termios settings{};
  if (fd == core::kNotOpen || sys::tcgetattr(fd, &settings) != 0) return API_ERR_UART_SET_CONFIG;
  if (!core::set_speeds(settings, config.speed)) return API_ERR_BAUDRATE_NOT_SUPPORTED;
  settings.c_line = static_cast<cc_t>(config.line & 0xFF);
  if (sys::tcsetattr(fd, TCSANOW, &settings) != 0) return API_ERR_UART_SET_CONFIG;
  return API_ERR_NO_ERROR;
}

int32_t API_UART_GetConfig(uint32_t port, UartConfig* config) {
  if (!core::valid(port)) return API_ERR_INVALID_TTY;
  const int fd = core::open_descriptor(port);
  termios settings{};
  if (config == nullptr || fd == core::kNotOpen || sys::tcgetattr(fd, &settings) != 0) {
    return API_ERR_UART_GET_CONFIG;
  }
  config->speed = static_cast<uint32_t>(cfgetospeed(&settings));
  config->line = settings.c_line;
  return API_ERR_NO_ERROR;
}
