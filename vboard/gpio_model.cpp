#include "vboard/gpio_model.h"

#include <signal.h>

#include <cstdint>

#include "vboard/board.h"

namespace vboard {

void GpioModel::raise_event(std::uint32_t bits, uid_t sender_uid) {
  pending_.fetch_or(bits);
  Board::raise_driver_signal(SIGUSR2, sender_uid);
}

int GpioModel::on_ioctl(int, unsigned long request, void* arg) {
  if (fail_requests_.load()) return -EIO;
  switch (request) {
    case kGetEventWord:
      if (arg == nullptr) return -EFAULT;
      *static_cast<std::int32_t*>(arg) = static_cast<std::int32_t>(pending_.exchange(0));
      event_reads_.fetch_add(1);
      return 0;
    case kGetUhfSerialMode:
      if (arg == nullptr) return -EFAULT;
      *static_cast<std::int32_t*>(arg) = uhf_mode_.load();
      return 0;
    case kSetUhfSerialMode: {
      const auto mode = reinterpret_cast<std::uintptr_t>(arg);
      if (mode > 1) return -EINVAL;
      uhf_mode_.store(static_cast<int>(mode));
      return 0;
    }
    default:
      return -ENOTTY;
  }
}

}  // namespace vboard
