#include "core/pps_device.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>

#include "orv/api_errors.h"
#include "platform/sys.h"

namespace orv::core {

namespace {

constexpr const char* kPpsPath = "/dev/pps";

// 0 before the first open, negative after a failed one.
std::atomic<int> g_pps{0};

}  // namespace

std::int32_t open_pps_device() {
  close_pps_device();  // a second start-up must not leak the first descriptor
  const int fd = sys::open(kPpsPath, O_RDONLY);
  g_pps.store(fd);
  if (fd >= 0) return API_ERR_NO_ERROR;
  std::perror("PPS open error");
  std::printf("open PPS_DEVICE error (%d)\n", API_ERR_PPS_OPEN);
  return API_ERR_PPS_OPEN;
}

void close_pps_device() {
  const int fd = g_pps.exchange(0);
  if (fd > 0) sys::close(fd);
}

}  // namespace orv::core
