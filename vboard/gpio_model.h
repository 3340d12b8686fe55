// The GPIO driver behind "/dev/gpio": a word of pending event bits that one request reads and
// clears, the external-UHF serial mode, and the signals the driver raises at the process
// (SIGUSR2 for an event, SIGIO for a device change), sent as the kernel sends them (uid 0).
// Like the driver, it signals the process while the process holds it open, and only then,
// whatever the process has made of the signals: a default action ends the process.
// The request path runs in the API's signal handler: it uses atomics only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "vboard/device_model.h"

namespace vboard {

class GpioModel : public DeviceModel {
 public:
  static constexpr unsigned long kSetUhfSerialMode = 0x4004FF15UL;  // argument: the mode, by value
  static constexpr unsigned long kGetUhfSerialMode = 0x8004FF16UL;  // argument: int32 out
  static constexpr unsigned long kGetEventWord = 0x8004FF19UL;      // argument: int32 out

  // Adds `bits` to the pending word and, while open, raises SIGUSR2 from `sender_uid` (0: the
  // driver). Returns whether the signal was sent.
  bool raise_event(std::uint32_t bits, uid_t sender_uid = 0);
  // A device change (USB, Ethernet, the controller's lines): SIGIO while open.
  bool raise_device_change();
  // A driver event that arrives while the process closes the device: `signal` is raised from
  // within the close, before the descriptor goes (0: none).
  void signal_at_close(int signal) { signal_at_close_.store(signal); }
  int open_descriptors() const { return opens_.load(); }
  // Adds `bits` to the pending word without a signal (one comes later, or from elsewhere).
  void set_pending(std::uint32_t bits) { pending_.fetch_or(bits); }
  std::uint32_t pending_events() const { return pending_.load(); }
  int uhf_serial_mode() const { return uhf_mode_.load(); }
  void set_uhf_serial_mode(int mode) { uhf_mode_.store(mode); }
  int event_reads() const { return event_reads_.load(); }

  void fail_requests(bool fail) { fail_requests_.store(fail); }

  int on_open(int fd, int flags) override;
  int on_close(int fd) override;
  int on_ioctl(int fd, unsigned long request, void* arg) override;

 private:
  bool raise_while_open(int signal, uid_t sender_uid);

  std::atomic<std::uint32_t> pending_{0};
  std::atomic<int> uhf_mode_{0};
  std::atomic<int> event_reads_{0};
  std::atomic<bool> fail_requests_{false};
  std::atomic<int> opens_{0};
  std::atomic<int> signal_at_close_{0};
};

}  // namespace vboard
