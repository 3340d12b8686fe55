#include <fcntl.h>

#include "orv/api_errors.h"
#include "orv/api_watchdog.h"
#include "platform/sys.h"

namespace orv::watchdog {
namespace {

constexpr const char* kWatchdogDevice = "/dev/watchdog";
constexpr unsigned long kSetTimeoutRequest = 0xC0045706UL;  // WDIOC_SETTIMEOUT
constexpr char kKeepAlive = 'V';                             // also the magic-close character
constexpr int32_t kDefaultTimeout = 60;
constexpr int32_t kModeStop = 0;
constexpr int32_t kModeStart = 1;

struct WatchdogState {
  int fd = 0;                         // 0: not open
  int32_t timeout = kDefaultTimeout;  // the driver writes back what it applied
  bool started = false;
};
WatchdogState g_state;

}  // namespace
}  // namespace orv::watchdog

namespace w = orv::watchdog;

int32_t API_Watchdog_Init(int32_t timeout_s, int32_t mode) {
  if (mode == w::kModeStart) {
    const int fd = orv::sys::open(w::kWatchdogDevice, O_WRONLY);
    if (fd < 0) return API_ERR_WATCHDOG_OPEN;
    w::g_state.fd = fd;
    if (timeout_s != 0) w::g_state.timeout = timeout_s;
    if (orv::sys::ioctl(w::g_state.fd, w::kSetTimeoutRequest, &w::g_state.timeout) < 0) {
      return API_ERR_WATCHDOG_SET_TIMEOUT;
    }
    w::g_state.started = true;
    return API_ERR_NO_ERROR;
  }
  if (mode == w::kModeStop && w::g_state.started) {
    if (orv::sys::write(w::g_state.fd, &w::kKeepAlive, 1) != 1) return API_ERR_WATCHDOG_WRITE;
    w::g_state.started = false;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_Watchdog_KeepAlive(void) {
  if (w::g_state.fd == 0) return API_ERR_NO_ERROR;
  if (orv::sys::write(w::g_state.fd, &w::kKeepAlive, 1) != 1) return API_ERR_WATCHDOG_KEEP_ALIVE;
  return API_ERR_NO_ERROR;
}

int32_t API_Watchdog_Close(void) {
  if (w::g_state.fd != 0) {
    orv::sys::close(w::g_state.fd);
    // Forget it: a later feed must never reach a descriptor the process has reused.
    w::g_state.fd = 0;
  }
  return API_ERR_NO_ERROR;
}
