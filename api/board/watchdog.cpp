#include <fcntl.h>

#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_watchdog.h"
#include "platform/sys.h"

namespace orv::watchdog {
namespace {

constexpr const char* kWatchdogDevice = "/dev/watchdog";
constexpr unsigned long kSetTimeoutRequest = 0xC0045706UL;  // WDIOC_SETTIMEOUT
constexpr char kKeepAlive = 'V';                            // also the magic-close character
constexpr int32_t kDefaultTimeout = 60;
constexpr int32_t kModeStop = 0;
constexpr int32_t kModeStart = 1;

struct WatchdogState {
  core::DescriptorSlot fd;            // application threads; atomic like every slot
  int32_t timeout = kDefaultTimeout;  // the driver writes back what it applied
  bool started = false;
};
WatchdogState g_watchdog;

}  // namespace
}  // namespace orv::watchdog

namespace watchdog = orv::watchdog;
namespace core = orv::core;

int32_t API_Watchdog_Init(int32_t timeout_s, int32_t mode) {
  if (mode == watchdog::kModeStart) {
    const int fd = orv::sys::open(watchdog::kWatchdogDevice, O_WRONLY);
    if (fd < 0) return API_ERR_WATCHDOG_OPEN;
    core::replace_descriptor(watchdog::g_watchdog.fd, fd);
    if (timeout_s != 0) watchdog::g_watchdog.timeout = timeout_s;
    if (orv::sys::ioctl(fd, watchdog::kSetTimeoutRequest, &watchdog::g_watchdog.timeout) < 0) {
      return API_ERR_WATCHDOG_SET_TIMEOUT;
    }
    watchdog::g_watchdog.started = true;
    return API_ERR_NO_ERROR;
  }
  if (mode == watchdog::kModeStop && watchdog::g_watchdog.started) {
    if (orv::sys::write(watchdog::g_watchdog.fd.load(), &watchdog::kKeepAlive, 1) != 1) {
      return API_ERR_WATCHDOG_WRITE;
    }
    watchdog::g_watchdog.started = false;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_Watchdog_KeepAlive(void) {
  const int fd = watchdog::g_watchdog.fd.load();
  if (fd == core::kNotOpen) return API_ERR_NO_ERROR;
  if (orv::sys::write(fd, &watchdog::kKeepAlive, 1) != 1) return API_ERR_WATCHDOG_KEEP_ALIVE;
  return API_ERR_NO_ERROR;
}

int32_t API_Watchdog_Close(void) {
  core::close_descriptor(watchdog::g_watchdog.fd);
  return API_ERR_NO_ERROR;
}
