/*
 * Keeps the newest kSize bytes of received text under one mutex, sliding the oldest out as more
 * arrives, so searches always run over the most recent tail.
 */
#include "bluetooth/answer_buffer.h"

#include <cstring>

#include "core/find_text.h"

namespace orv::bluetooth {

void AnswerBuffer::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  data_.fill(0);
  length_ = 0;
}

void AnswerBuffer::append(const char* data, std::size_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A single chunk of kSize bytes or more replaces everything with its own last kSize bytes; a
  // count of 5000 copies from offset 904.
  if (count >= kSize) {
    std::memcpy(data_.data(), data + (count - kSize), kSize);
    length_ = kSize;
    return;
  }
  // Otherwise only as many of the oldest bytes as needed go: a length of 4000 plus a count of 200
  // drops 104, keeps 3896, then appends the 200 to reach 4096.
  if (length_ + count > kSize) {
    const std::size_t drop = length_ + count - kSize;
    std::memmove(data_.data(), data_.data() + drop, length_ - drop);
    length_ -= drop;
  }
  std::memcpy(data_.data() + length_, data, count);
  length_ += count;
}

bool AnswerBuffer::contains(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return core::find_text(data_.data(), length_, text) != core::kTextNotFound;
}

}  // namespace orv::bluetooth
