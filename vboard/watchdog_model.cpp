/*
 * Models the watchdog device from the driver's side. Open arms it, writes feed it and record every
 * byte, and the set-time-out request clamps and writes back the value. The close disarms only if
 * the last byte written was 'V'. Every member shares a single mutex, and the test-facing getters
 * read the same state.
 */
#include "vboard/watchdog_model.h"

namespace vboard {

bool WatchdogModel::armed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_;
}

int WatchdogModel::timeout_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeout_;
}

std::string WatchdogModel::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

int WatchdogModel::timeout_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeout_requests_;
}

bool WatchdogModel::would_have_fired(std::chrono::milliseconds since_feed) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Strictly greater: with a 60 s time-out, 60000 ms since the feed is not a reset, but 60001 ms
  // is; a disarmed watchdog never fires.
  return armed_ && since_feed > std::chrono::seconds(timeout_);
}

void WatchdogModel::fail_writes(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_writes_ = fail;
}

void WatchdogModel::fail_requests(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_requests_ = fail;
}

int WatchdogModel::on_open(int, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return -EBUSY;  // the driver allows one user at a time
  open_ = true;
  armed_ = true;
  // Each open starts with no magic byte pending, so a 'V' written before an earlier close does not
  // carry over.
  magic_pending_ = false;
  return 0;
}

int WatchdogModel::on_close(int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the magic close disarms; any other close leaves the timer running.
  open_ = false;
  // Writing "xV" and then closing disarms, while "Vx" leaves the watchdog armed.
  if (magic_pending_) armed_ = false;
  return 0;
}

ssize_t WatchdogModel::on_write(int, const void* buf, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed write is not recorded and does not change the magic state.
  if (fail_writes_) return -EIO;
  const auto* bytes = static_cast<const char*>(buf);
  written_.append(bytes, count);
  // A zero-length write leaves the pending magic as it was.
  if (count > 0) magic_pending_ = bytes[count - 1] == 'V';
  return static_cast<ssize_t>(count);
}

int WatchdogModel::on_ioctl(int, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown request is refused before the failure switch is checked.
  if (request != kSetTimeout) return -ENOTTY;
  if (fail_requests_) return -EIO;
  if (arg == nullptr) return -EFAULT;
  auto* seconds = static_cast<std::int32_t*>(arg);
  // Rejected values are not counted as requests.
  if (*seconds < 1) return -EINVAL;
  ++timeout_requests_;
  // A 300 s request becomes 128, and the caller reads 128 back.
  timeout_ = *seconds > kMaxTimeout ? kMaxTimeout : *seconds;
  *seconds = timeout_;
  return 0;
}

}  // namespace vboard
