// The module's command-mode output, as the Bluetooth task collects it and the configuration
// operations look for their answers in it. It keeps the latest 4096 bytes: output beyond that
// pushes the oldest out, so an answer cut across two reads (or across the buffer's end) is still
// found whole.
//
// The task is its only writer; the configuration operations clear it before each command and
// poll it. Its own lock is a leaf: nothing else is taken while it is held.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace orv::bluetooth {

class AnswerBuffer {
 public:
  static constexpr std::size_t kSize = 4096;

  // Forgets everything: the next command's answer starts at the beginning.
  void clear();
  // Appends received bytes; when they do not fit, the oldest bytes make room.
  void append(const char* data, std::size_t count);
  bool contains(std::string_view text) const;
  // Runs `look(data, length)` on the bytes held, under the lock.
  template <class Look>
  auto inspect(Look&& look) const -> decltype(look(static_cast<const char*>(nullptr), 0u)) {
    std::lock_guard<std::mutex> lock(mutex_);
    return look(data_.data(), length_);
  }

 private:
  mutable std::mutex mutex_;
  std::array<char, kSize> data_{};
  std::size_t length_ = 0;
};

}  // namespace orv::bluetooth
