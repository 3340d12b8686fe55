// The user-defined characters of the fixed-width text: codes 0x90..0x9F, each defined once, at
// one size, until the display's cleanup. Callers hold the display lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orv::display {

inline constexpr std::uint8_t kFirstUserCode = 0x90;
inline constexpr std::uint8_t kLastUserCode = 0x9F;

inline bool is_user_code(std::uint8_t code) {
  return code >= kFirstUserCode && code <= kLastUserCode;
}

// A defined character's cell as a bit stream, row after row without padding, most significant
// bit first: bit k is pixel (k mod width, k div width).
class UserBitmap {
 public:
  UserBitmap(const std::uint8_t* bits, std::int32_t size) : bits_(bits), size_(size) {}
  std::int32_t size() const { return size_; }
  bool bit(std::size_t k) const {
    return (static_cast<unsigned>(bits_[k / 8]) >> (7 - k % 8) & 1u) != 0;
  }

 private:
  const std::uint8_t* bits_;
  std::int32_t size_;
};

// The character defined for `code` at `size`, if there is one.
std::optional<UserBitmap> find_user_character(std::uint8_t code, std::int32_t size);

}  // namespace orv::display
