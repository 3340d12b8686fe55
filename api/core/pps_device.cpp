#include "core/pps_device.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>

#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "platform/sys.h"

namespace orv::core {

namespace {

constexpr const char* kPpsPath = "/dev/pps";

// Opened by start-up, closed by shut-down; read by any thread.
DescriptorSlot g_pps;

}  // namespace

std::int32_t open_pps_device() {
  const int fd = sys::open(kPpsPath, O_RDONLY);
  replace_descriptor(g_pps, fd);  // a second start-up must not leak the first descriptor
  if (fd >= 0) return API_ERR_NO_ERROR;
  std::perror("PPS open error");
  std::printf("open PPS_DEVICE error (%d)\n", API_ERR_PPS_OPEN);
  return API_ERR_PPS_OPEN;
}

void close_pps_device() { close_descriptor(g_pps); }

}  // namespace orv::core
