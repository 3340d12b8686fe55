// The hardware watchdog behind "/dev/watchdog": armed by the open, its time-out set by
// WDIOC_SETTIMEOUT (the driver writes back what it applied), fed by any byte written, and
// disarmed by the magic character 'V' followed by the close. Left armed and unfed past its
// time-out (in board time), it would have reset the board.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "vboard/device_model.h"

namespace vboard {

class WatchdogModel : public DeviceModel {
 public:
  static constexpr unsigned long kSetTimeout = 0xC0045706UL;  // argument: int32 in/out seconds
  static constexpr int kMaxTimeout = 128;                     // the driver clamps longer ones

  bool armed() const;
  int timeout_seconds() const;
  std::string written() const;  // every byte written, in order
  int timeout_requests() const;
  // Whether the board would have been reset, given the board time elapsed since the last feed.
  bool would_have_fired(std::chrono::milliseconds board_time_since_feed) const;

  void fail_writes(bool fail);
  void fail_requests(bool fail);

  int on_open(int fd, int flags) override;
  int on_close(int fd) override;
  ssize_t on_write(int fd, const void* buf, size_t count) override;
  int on_ioctl(int fd, unsigned long request, void* arg) override;

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  bool armed_ = false;
  bool magic_pending_ = false;
  int timeout_ = 60;
  int timeout_requests_ = 0;
  std::string written_;
  bool fail_writes_ = false;
  bool fail_requests_ = false;
};

}  // namespace vboard
