// Mirror and log of the serial ports: per port, a copy of the traffic to the debug interface
// port and an append-only log file under "/tmp".
#include "core/port_debug.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "core/descriptor.h"
#include "core/uart_ports.h"
#include "orv/api_debug.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

namespace orv::core {

namespace {

constexpr std::uint32_t kDebugSpeed = B115200;
constexpr mode_t kLogMode = 0666;
// "/tmp" is writable by everyone: a planted symbolic link must not make us truncate whatever it
// points to.
constexpr int kLogFlags = O_CREAT | O_WRONLY | O_TRUNC | O_NOFOLLOW;

// Read by the serial layer on every transfer, from the modules' threads.
std::array<std::atomic<std::int32_t>, kPortCount> g_mirror{};
std::array<std::atomic<std::int32_t>, kPortCount> g_log{};
std::array<DescriptorSlot, kPortCount> g_log_file;
// The debug port's descriptor when the mirrors opened it, kNotOpen when they use the one an
// application opened (theirs to close) or none.
std::atomic<int> g_debug_port_opened{kNotOpen};

bool any_mirror_on() {
  for (const auto& flag : g_mirror) {
    if (flag.load() == 1) return true;
  }
  return false;
}

std::int32_t mirror_on(std::uint32_t port) {
  // An open debug port (the mirrors', or an application's with its own settings) is used as
  // it is: opening it again would close the one in use.
  if (uart_descriptor(kDebugPort) == kNotOpen) {
    if (const std::int32_t rc = API_UART_Open(kDebugPort, O_RDWR); rc != API_ERR_NO_ERROR) {
      return rc;
    }
    API_UART_SetConfig(kDebugPort, UartConfig{kDebugSpeed, 0});
    g_debug_port_opened.store(uart_descriptor(kDebugPort));
  }
  g_mirror[port].store(1);
  return API_ERR_NO_ERROR;
}

std::int32_t mirror_off(std::uint32_t port) {
  g_mirror[port].store(0);
  if (any_mirror_on()) return API_ERR_NO_ERROR;
  // The last mirror releases the debug port, only the descriptor the mirrors opened, and only
  // while the port still holds it (an application may have opened the port since).
  const int opened = g_debug_port_opened.exchange(kNotOpen);
  if (opened != kNotOpen && uart_descriptor(kDebugPort) == opened) API_UART_Close(kDebugPort);
  return API_ERR_NO_ERROR;
}

std::int32_t log_on(std::uint32_t port) {
  if (is_open(g_log_file[port])) return API_ERR_NO_ERROR;
  char path[32];
  std::snprintf(path, sizeof path, "/tmp/log_%u", static_cast<unsigned>(std::time(nullptr)));
  const int fd = sys::open(path, kLogFlags, kLogMode);
  if (fd < 0) return API_ERR_OPEN_FILE;
  replace_descriptor(g_log_file[port], fd);
  g_log[port].store(1);
  return API_ERR_NO_ERROR;
}

std::int32_t log_off(std::uint32_t port) {
  // The flag goes first: the serial layer stops writing before the descriptor is closed.
  g_log[port].store(0);
  close_descriptor(g_log_file[port]);
  return API_ERR_NO_ERROR;
}

std::int32_t copy_flags(const std::array<std::atomic<std::int32_t>, kPortCount>& flags,
                        std::int32_t* index, std::int32_t* state) {
  if (index == nullptr || state == nullptr) return API_ERR_INVALID_PARAMETERS;
  for (std::uint32_t i = 1; i < kPortCount; ++i) {
    index[i] = static_cast<std::int32_t>(i);
    state[i] = flags[i].load();
  }
  return API_ERR_NO_ERROR;
}

}  // namespace

bool port_mirror_on(std::uint32_t port) { return port < kPortCount && g_mirror[port].load() == 1; }

bool port_log_on(std::uint32_t port) { return port < kPortCount && g_log[port].load() != 0; }

std::int32_t write_port_log(std::uint32_t port, const void* data, std::int32_t length) {
  const int fd = port < kPortCount ? g_log_file[port].load() : kNotOpen;
  if (fd == kNotOpen) return API_ERR_INVALID_TTY;
  if (length > 0) sys::write(fd, data, static_cast<size_t>(length));
  return API_ERR_NO_ERROR;
}

}  // namespace orv::core

namespace core = orv::core;

int32_t API_Debug_SetPortMirror(uint32_t port, int32_t on) {
  // The debug port is where mirrors go: it cannot be mirrored to itself.
  if (port >= core::kPortCount || (port == core::kDebugPort && on != 0)) {
    return API_ERR_INVALID_TTY;
  }
  return on == 0 ? core::mirror_off(port) : core::mirror_on(port);
}

int32_t API_Debug_SetPortLog(uint32_t port, int32_t on) {
  if (port >= core::kPortCount) return API_ERR_INVALID_TTY;
  if (port == core::kDebugPort) return on == 1 ? API_ERR_INVALID_TTY : API_ERR_NO_ERROR;
  if (on == 1) return core::log_on(port);
  if (on == 0) return core::log_off(port);
  return API_ERR_NO_ERROR;
}

int32_t API_Debug_GetPortMirrors(int32_t* index, int32_t* state) {
  return core::copy_flags(core::g_mirror, index, state);
}

int32_t API_Debug_GetPortLogs(int32_t* index, int32_t* state) {
  return core::copy_flags(core::g_log, index, state);
}
