// The I/O extender behind "/dev/extender": two 8-pin ports with a direction register (bit set =
// input) and a level register each. A read returns the register named by the first byte of the
// caller's buffer; a write is [register, value]. Like the real chip it powers up with every pin
// an input and the output latches at 0. Port A pin 5 (bit 4) powers the ECP.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <vector>

#include "vboard/device_model.h"

namespace vboard {

class ExtenderModel : public DeviceModel {
 public:
  static constexpr std::uint8_t kDirectionA = 0x00;
  static constexpr std::uint8_t kDirectionB = 0x01;
  static constexpr std::uint8_t kLevelsA = 0x12;
  static constexpr std::uint8_t kLevelsB = 0x13;
  static constexpr std::uint8_t kEcpPowerBit = 0x10;  // port A, pin 5

  struct Access {
    bool write;
    std::uint8_t reg;
    std::uint8_t value;

    friend bool operator==(const Access& a, const Access& b) {
      return a.write == b.write && a.reg == b.reg && a.value == b.value;
    }
    // "write 12=0x20" or "read 13=0x00" in a failing assertion.
    friend void PrintTo(const Access& access, std::ostream* out);
  };

  // What the pins see from outside when they are inputs.
  void set_external_levels(std::uint8_t port_a, std::uint8_t port_b);
  // Register values as they are now (direction registers and output latches).
  std::uint8_t reg(std::uint8_t number) const;
  void set_reg(std::uint8_t number, std::uint8_t value);
  // The level on a port's pins: outputs drive their latch, inputs follow the outside.
  std::uint8_t pin_levels(bool port_a) const;
  bool ecp_powered() const;
  // Called (outside the model's lock) whenever the ECP power line changes.
  void on_ecp_power(std::function<void(bool powered)> listener);

  std::vector<Access> accesses() const;
  void clear_accesses();

  // A fault of the board: these pins stay inputs whatever the direction register is given
  // (strapped or broken), e.g. kEcpPowerBit on port A.
  void force_inputs(std::uint8_t port_a, std::uint8_t port_b);

  // Faults: every read or every write fails with EIO.
  void fail_reads(bool fail);
  void fail_writes(bool fail);

  ssize_t on_read(int fd, void* buf, size_t count) override;
  ssize_t on_write(int fd, const void* buf, size_t count) override;

 private:
  std::uint8_t levels_locked(bool port_a) const;
  void notify_if_ecp_changed(bool before);

  mutable std::mutex mutex_;
  std::uint8_t dir_a_ = 0xFF, dir_b_ = 0xFF, latch_a_ = 0, latch_b_ = 0;
  std::uint8_t outside_a_ = 0, outside_b_ = 0;
  std::uint8_t forced_inputs_a_ = 0, forced_inputs_b_ = 0;
  bool fail_reads_ = false, fail_writes_ = false;
  std::vector<Access> accesses_;
  std::function<void(bool)> ecp_listener_;
};

}  // namespace vboard
