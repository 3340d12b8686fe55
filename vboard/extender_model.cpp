/*
 * Models a two-port I/O extender reached by register. A read passes the register number in the
 * first byte and gets the value back in its place, and a write sends number and value as two
 * bytes. A direction bit of 1 makes the pin an input that shows the externally set level; 0 makes
 * it an output that shows the latch. Every change through set_reg, force_inputs or on_write
 * compares ECP power before and after and calls the listener, outside the lock, when it flips.
 */
#include "vboard/extender_model.h"

#include <cstdio>
#include <ostream>

namespace vboard {

void ExtenderModel::set_external_levels(std::uint8_t port_a, std::uint8_t port_b) {
  std::lock_guard<std::mutex> lock(mutex_);
  outside_a_ = port_a;
  outside_b_ = port_b;
}

// Returns the raw latch for the level registers, unlike on_read, which returns pin levels; an
// unknown number gives 0.
std::uint8_t ExtenderModel::reg(std::uint8_t number) const {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (number) {
    case kDirectionA:
      return dir_a_;
    case kDirectionB:
      return dir_b_;
    case kLevelsA:
      return latch_a_;
    case kLevelsB:
      return latch_b_;
    default:
      return 0;
  }
}

void ExtenderModel::set_reg(std::uint8_t number, std::uint8_t value) {
  // ecp_powered takes the mutex itself, and std::mutex is not recursive, so the before-state is
  // read before the lock here.
  const bool before = ecp_powered();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike on_write, this applies no forced inputs, records no access and silently ignores
    // unknown numbers.
    if (number == kDirectionA) dir_a_ = value;
    if (number == kDirectionB) dir_b_ = value;
    if (number == kLevelsA) latch_a_ = value;
    if (number == kLevelsB) latch_b_ = value;
  }
  notify_if_ecp_changed(before);
}

std::uint8_t ExtenderModel::levels_locked(bool port_a) const {
  const std::uint8_t dir = port_a ? dir_a_ : dir_b_;
  const std::uint8_t latch = port_a ? latch_a_ : latch_b_;
  const std::uint8_t outside = port_a ? outside_a_ : outside_b_;
  // Example: dir 0xF0, latch 0x0A, outside 0x5C: the output low nibble gives 0x0A and the input
  // high nibble 0x50, so 0x5A.
  return static_cast<std::uint8_t>((latch & ~dir) | (outside & dir));
}

std::uint8_t ExtenderModel::pin_levels(bool port_a) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return levels_locked(port_a);
}

bool ExtenderModel::ecp_powered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a driven output powers the ECP; an input pin leaves the line to its pull-down.
  return (dir_a_ & kEcpPowerBit) == 0 && (latch_a_ & kEcpPowerBit) != 0;
}

void ExtenderModel::on_ecp_power(std::function<void(bool)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  ecp_listener_ = std::move(listener);
}

std::vector<ExtenderModel::Access> ExtenderModel::accesses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accesses_;
}

void ExtenderModel::clear_accesses() {
  std::lock_guard<std::mutex> lock(mutex_);
  accesses_.clear();
}

void ExtenderModel::force_inputs(std::uint8_t port_a, std::uint8_t port_b) {
  const bool before = ecp_powered();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forced_inputs_a_ = port_a;
    forced_inputs_b_ = port_b;
    // Forced bits become inputs at once and stay so, because on_write ORs them into every later
    // direction write. Forcing 0 later leaves the pins as inputs.
    dir_a_ |= port_a;
    dir_b_ |= port_b;
  }
  notify_if_ecp_changed(before);
}

void ExtenderModel::fail_reads(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_reads_ = fail;
}

void ExtenderModel::fail_writes(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_writes_ = fail;
}

ssize_t ExtenderModel::on_read(int, void* buf, size_t count) {
  // Only the first byte is used; any further bytes are ignored and the call returns 1.
  if (count < 1) return -EINVAL;
  auto* bytes = static_cast<std::uint8_t*>(buf);
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_reads_) return -EIO;
  const std::uint8_t number = bytes[0];
  std::uint8_t value = 0;
  switch (number) {
    case kDirectionA:
      value = dir_a_;
      break;
    case kDirectionB:
      value = dir_b_;
      break;
    case kLevelsA:
      value = levels_locked(true);
      break;
    case kLevelsB:
      value = levels_locked(false);
      break;
    default:
      // Unknown registers and failed reads leave no entry in the access log.
      return -EINVAL;
  }
  bytes[0] = value;
  accesses_.push_back({false, number, value});
  return 1;
}

ssize_t ExtenderModel::on_write(int, const void* buf, size_t count) {
  // A write must be exactly number and value; any other length is refused before the fault switch
  // is checked.
  if (count != 2) return -EINVAL;
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  const bool before = ecp_powered();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_writes_) return -EIO;
    switch (bytes[0]) {
      case kDirectionA:
        dir_a_ = static_cast<std::uint8_t>(bytes[1] | forced_inputs_a_);
        break;
      case kDirectionB:
        dir_b_ = static_cast<std::uint8_t>(bytes[1] | forced_inputs_b_);
        break;
      case kLevelsA:
        latch_a_ = bytes[1];
        break;
      case kLevelsB:
        latch_b_ = bytes[1];
        break;
      default:
        return -EINVAL;
    }
    accesses_.push_back({true, bytes[0], bytes[1]});
  }
  notify_if_ecp_changed(before);
  return 2;
}

void ExtenderModel::notify_if_ecp_changed(bool before) {
  const bool after = ecp_powered();
  if (after == before) return;
  std::function<void(bool)> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The listener is copied under the lock and called without it, so it may call back into the
    // model.
    listener = ecp_listener_;
  }
  if (listener) listener(after);
}

// googletest's printing hook; an access prints like "write 03=0x1F".
void PrintTo(const ExtenderModel::Access& access, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %02X=0x%02X", access.write ? "write" : "read", access.reg,
                access.value);
  *out << text;
}

}  // namespace vboard
