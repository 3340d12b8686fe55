// A module's descriptor of a device: one atomic slot per descriptor, kNotOpen when there is
// none. An open may return 0 (standard input closed), so 0 can never mean "not open". The slot
// is atomic because other threads and signal handlers read it; its owner (the module that
// opened it) is the only one that closes it.
#pragma once

#include <atomic>

namespace orv::core {

inline constexpr int kNotOpen = -1;

// An atomic descriptor that starts as kNotOpen, so that arrays of slots need no initialiser.
class DescriptorSlot : public std::atomic<int> {
 public:
  DescriptorSlot() : std::atomic<int>(kNotOpen) {}
  using std::atomic<int>::operator=;
};

inline bool is_open(const DescriptorSlot& slot) {
  return slot.load(std::memory_order_acquire) != kNotOpen;
}

// Puts `fd` (an open's result; a negative one stores kNotOpen) into the slot and closes the
// descriptor it held before, so that a second open never leaks the first. The old descriptor is
// closed after the swap: a reader never sees a number that is already closed.
void replace_descriptor(DescriptorSlot& slot, int fd);

enum class Closed { kNothingOpen, kClosed, kCloseFailed };

// Empties the slot and closes what it held. The slot is emptied before the close, so no other
// thread or handler reaches a number the process may reuse, even when the close fails.
Closed close_descriptor(DescriptorSlot& slot);

}  // namespace orv::core
