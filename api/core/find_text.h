// Byte-exact search in a received buffer that need not be NUL-terminated (the modules' answer
// buffers and receive chunks): zero bytes are ordinary bytes, and a pattern longer than the
// buffer is never found.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace orv::core {

inline constexpr std::size_t kTextNotFound = static_cast<std::size_t>(-1);

// The offset of the first occurrence of `pattern` within the first `length` bytes of `data`,
// or kTextNotFound. An empty pattern is found at 0.
inline std::size_t find_text(const char* data, std::size_t length, std::string_view pattern) {
  if (pattern.size() > length) return kTextNotFound;
  if (pattern.empty()) return 0;
  const char first = pattern.front();
  const char* const last = data + (length - pattern.size());
  for (const char* at = data; at <= last;) {
    const void* hit = std::memchr(at, first, static_cast<std::size_t>(last - at) + 1);
    if (hit == nullptr) return kTextNotFound;
    at = static_cast<const char*>(hit);
    if (std::memcmp(at, pattern.data(), pattern.size()) == 0) {
      return static_cast<std::size_t>(at - data);
    }
    ++at;
  }
  return kTextNotFound;
}

}  // namespace orv::core
