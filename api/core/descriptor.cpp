/*
 * Swaps descriptors into and out of atomic slots and closes the old one only after the exchange,
 * so readers never load a number that is already closed.
 */
#include "core/descriptor.h"

#include "platform/sys.h"

namespace orv::core {

void replace_descriptor(DescriptorSlot& slot, int fd) {
  const int previous = slot.exchange(fd < 0 ? kNotOpen : fd, std::memory_order_acq_rel);
  // Storing the same fd again leaves it open.
  if (previous != kNotOpen && previous != fd) sys::close(previous);
}

Closed close_descriptor(DescriptorSlot& slot) {
  const int fd = slot.exchange(kNotOpen, std::memory_order_acq_rel);
  if (fd == kNotOpen) return Closed::kNothingOpen;
  return sys::close(fd) == 0 ? Closed::kClosed : Closed::kCloseFailed;
}

}  // namespace orv::core
