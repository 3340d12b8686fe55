// The pushbutton driver behind "/dev/pushbuttons": one read request per button, each storing
// the button's state (1 pressed, 0 released) in a 32-bit word.
#pragma once

#include <atomic>
#include <cstdint>

#include "vboard/device_model.h"

namespace vboard {

class PushbuttonsModel : public DeviceModel {
 public:
  static constexpr unsigned long kButton0State = 0x8004FF01UL;
  static constexpr unsigned long kButton1State = 0x8004FF02UL;

  void press(int button, bool pressed) {
    (button == 0 ? button0_ : button1_).store(pressed ? 1 : 0);
  }
  void fail_requests(bool fail) { fail_requests_.store(fail); }
  int requests() const { return requests_.load(); }

  int on_ioctl(int fd, unsigned long request, void* arg) override;

 private:
  std::atomic<std::int32_t> button0_{0};
  std::atomic<std::int32_t> button1_{0};
  std::atomic<bool> fail_requests_{false};
  std::atomic<int> requests_{0};
};

}  // namespace vboard
