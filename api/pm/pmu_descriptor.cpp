// The one descriptor of "/dev/pmu", shared by every module that talks to the PMU.
#include <fcntl.h>

#include <atomic>

#include "platform/sys.h"
#include "pm/pmu_link.h"

namespace orv::pm {
namespace {

constexpr const char* kPmuDevicePath = "/dev/pmu";

// kPmuNotOpen until the open: the open may legitimately return 0, so 0 cannot mean "none".
// Changed only under the PMU lock; atomic because callers may read it before taking the lock.
std::atomic<int> g_descriptor{kPmuNotOpen};

}  // namespace

int pmu_descriptor() { return g_descriptor.load(std::memory_order_acquire); }

bool open_pmu_descriptor() {
  const int fd = sys::open(kPmuDevicePath, O_RDWR);
  if (fd < 0) return false;
  PmuLockGuard lock;
  const int previous = g_descriptor.exchange(fd, std::memory_order_acq_rel);
  if (previous != kPmuNotOpen) sys::close(previous);
  return true;
}

void close_pmu_descriptor() {
  PmuLockGuard lock;
  const int fd = g_descriptor.exchange(kPmuNotOpen, std::memory_order_acq_rel);
  if (fd != kPmuNotOpen) sys::close(fd);
}

}  // namespace orv::pm
