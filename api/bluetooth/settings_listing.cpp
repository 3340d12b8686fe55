/*
 * Parses setting values out of the listing bytes received so far. locate_word finds the first
 * occurrence of a prefix and the word after it. read_word_after copies that word out with a NUL,
 * and read_address_after parses it as six colon-separated hex numbers. No output is written unless
 * the result is kFound, so a partial listing can safely be parsed again on the next poll.
 */
#include "bluetooth/settings_listing.h"

#include <cstring>

#include "core/find_text.h"

namespace orv::bluetooth {

namespace {

constexpr std::size_t kAddressBytes = 6;
constexpr std::size_t kMaxHexDigits = 2;

bool ends_word(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Space, every control byte including NUL, and DEL end a word.
  return byte <= ' ' || byte == 0x7F;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The word after the first `prefix`: [*begin, *end) within `text`.
WordRead locate_word(const char* text, std::size_t length, std::string_view prefix,
                     std::size_t* begin, std::size_t* end) {
  const std::size_t at = core::find_text(text, length, prefix);
  if (at == core::kTextNotFound) return WordRead::kMissing;
  *begin = at + prefix.size();
  // Without a delimiter inside `length` the word may still grow, hence kIncomplete. A delimiter
  // right after the prefix yields an empty word, which counts as kFound.
  for (std::size_t i = *begin; i < length; ++i) {
    if (ends_word(text[i])) {
      *end = i;
      return WordRead::kFound;
    }
  }
  return WordRead::kIncomplete;
}

}  // namespace

WordRead read_word_after(const char* text, std::size_t length, std::string_view prefix, char* out,
                         std::size_t capacity, std::size_t* word_length) {
  std::size_t begin = 0;
  std::size_t end = 0;
  const WordRead found = locate_word(text, length, prefix, &begin, &end);
  if (found != WordRead::kFound) return found;
  const std::size_t size = end - begin;
  // One byte is kept for the NUL: capacity 8 admits at most 7 bytes.
  if (capacity == 0 || size > capacity - 1) return WordRead::kMalformed;
  std::memcpy(out, text + begin, size);
  out[size] = '\0';
  *word_length = size;
  return WordRead::kFound;
}

WordRead read_address_after(const char* text, std::size_t length, std::string_view prefix,
                            std::uint8_t address[6]) {
  std::size_t begin = 0;
  std::size_t end = 0;
  const WordRead found = locate_word(text, length, prefix, &begin, &end);
  if (found != WordRead::kFound) return found;
  std::uint8_t bytes[kAddressBytes] = {};
  std::size_t at = begin;
  for (std::size_t n = 0; n < kAddressBytes; ++n) {
    if (n > 0) {
      if (at >= end || text[at] != ':') return WordRead::kMalformed;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // At most two digits per number are taken. In "123:…" the third digit is not a colon, so the
    // next number fails as kMalformed, while "7" alone reads as 0x07.
    for (; at < end && digits < kMaxHexDigits && hex_value(text[at]) >= 0; ++at, ++digits) {
      value = value * 16 + static_cast<unsigned>(hex_value(text[at]));
    }
    if (digits == 0) return WordRead::kMalformed;
    bytes[n] = static_cast<std::uint8_t>(value);
  }
  // Anything left after the sixth number makes the address malformed.
  if (at != end) return WordRead::kMalformed;
  std::memcpy(address, bytes, kAddressBytes);
  return WordRead::kFound;
}

}  // namespace orv::bluetooth
