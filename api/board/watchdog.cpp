#include <fcntl.h>

#include <atomic>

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

// Any application thread may keep the watchdog alive while another starts or stops it.
struct WatchdogState {
  core::DescriptorSlot fd;
  std::atomic<int32_t> timeout{kDefaultTimeout};  // the driver writes back what it applied
  std::atomic<bool> started{false};
};
WatchdogState g_watchdog;

}  // namespace
}  // namespace orv::watchdog

namespace watchdog = orv::watchdog;
namespace core = orv::core;

int32_t API_Watchdog_Init(int32_t timeout_s, int32_t mode) {
  if (mode == watchdog::kModeStart) {
    // The driver takes one user at a time: a second start keeps the open device (a second open
    // would be refused) and applies the time-out again.
    int fd = watchdog::g_watchdog.fd.load();
    if (fd == core::kNotOpen) {
      fd = orv::sys::open(watchdog::kWatchdogDevice, O_WRONLY);
      if (fd < 0) return API_ERR_WATCHDOG_OPEN;
      core::replace_descriptor(watchdog::g_watchdog.fd, fd);
    }
    if (timeout_s != 0) watchdog::g_watchdog.timeout.store(timeout_s);
    int32_t applied = watchdog::g_watchdog.timeout.load();
    if (orv::sys::ioctl(fd, watchdog::kSetTimeoutRequest, &applied) < 0) {
      return API_ERR_WATCHDOG_SET_TIMEOUT;
    }
    watchdog::g_watchdog.timeout.store(applied);
    watchdog::g_watchdog.started.store(true);
    return API_ERR_NO_ERROR;
  }
  if (mode == watchdog::kModeStop && watchdog::g_watchdog.started.load()) {
    // Closed before it was stopped: the watchdog runs on, and nothing can stop it from here.
    const int fd = watchdog::g_watchdog.fd.load();
    if (fd == core::kNotOpen || orv::sys::write(fd, &watchdog::kKeepAlive, 1) != 1) {
      return API_ERR_WATCHDOG_WRITE;
    }
    watchdog::g_watchdog.started.store(false);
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
