/*
 * Ring operations for the received payload. allocate and release manage the storage; put appends
 * behind the unread bytes and take removes the oldest. Both split a copy that runs past the end
 * into two memcpy calls. Callers hold `mutex` around each call.
 */
#include "bluetooth/data_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orv::bluetooth {

bool DataRing::allocate() {
  if (storage_ == nullptr) storage_.reset(new (std::nothrow) std::uint8_t[kSize]);
  restart();
  return storage_ != nullptr;
}

void DataRing::release() {
  storage_.reset();
  restart();
}

std::size_t DataRing::put(const char* data, std::size_t size) {
  const std::size_t n = std::min(size, room());
  if (n == 0) return 0;
  // Worked example: read_at_ 4000 and count_ 90 give write_at 4090, so putting 20 bytes copies 6
  // to the end and 14 from position 0.
  const std::size_t write_at = (read_at_ + count_) % kSize;
  const std::size_t first = std::min(n, kSize - write_at);
  std::memcpy(storage_.get() + write_at, data, first);
  std::memcpy(storage_.get(), data + first, n - first);
  count_ += n;
  return n;
}

std::size_t DataRing::take(void* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, count_);
  if (n == 0) return 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  const std::size_t first = std::min(n, kSize - read_at_);
  std::memcpy(bytes, storage_.get() + read_at_, first);
  std::memcpy(bytes + first, storage_.get(), n - first);
  read_at_ = (read_at_ + n) % kSize;
  count_ -= n;
  return n;
}

void DataRing::wake_waiters() {
  { std::lock_guard<std::mutex> lock(mutex); }
  changed.notify_all();
}

}  // namespace orv::bluetooth
