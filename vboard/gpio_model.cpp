/*
 * Models the GPIO device on atomics: the pending event word, the UHF serial mode, the open count
 * and the fault switches. Signals go to the process only while at least one descriptor is open.
 */
#include "vboard/gpio_model.h"

#include <signal.h>

#include <cstdint>

#include "vboard/board.h"

namespace vboard {

// The open count is checked first, so nothing is raised while the device is closed. True only when
// the board reports that raising the signal succeeded.
bool GpioModel::raise_while_open(int signal, uid_t sender_uid) {
  return opens_.load() > 0 && Board::raise_signal(signal, sender_uid) == 0;
}

bool GpioModel::raise_event(std::uint32_t bits, uid_t sender_uid) {
  // The bits are kept even when no signal can be sent, so a later event-word request still sees
  // them.
  pending_.fetch_or(bits);
  return raise_while_open(SIGUSR2, sender_uid);
}

bool GpioModel::raise_device_change() { return raise_while_open(SIGIO, 0); }

int GpioModel::on_open(int, int) {
  opens_.fetch_add(1);
  return 0;
}

int GpioModel::on_close(int) {
  // The close-time signal is raised before the count drops, so the device still counts as open and
  // the signal goes out.
  if (const int signal = signal_at_close_.load(); signal != 0) raise_while_open(signal, 0);
  opens_.fetch_sub(1);
  return 0;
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
      // The mode comes in the pointer value itself, not through it. Because it is unsigned, any
      // negative value shows up as a huge number and is rejected with −EINVAL, like any value
      // above 1.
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
