// Validity checks of parameters read back from the NOR area: a text slot must hold a terminated
// text of a restricted alphabet, and a slot still erased has never been written.
#include <cstddef>
#include <cstdio>

#include "board/nor.h"
#include "orv/api_errors.h"

namespace orv::nor {

namespace {

constexpr unsigned char kErased = 0xFF;

// Letters and digits of ASCII, a blank, '-', '.', '@' and '_': what access point names, logins,
// passwords and PINs are made of. Independent of the process's locale.
constexpr bool is_text_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '@' || c == '_';
}

bool is_terminated_text(const unsigned char* bytes, std::int32_t length) {
  for (std::int32_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c == '\0') return true;
    if (!is_text_byte(c)) return false;
  }
  return false;  // no terminator within the slot
}

}  // namespace

std::int32_t nor_check_string(const void* bytes, std::int32_t length) {
  if (bytes != nullptr && length > 0 &&
      is_terminated_text(static_cast<const unsigned char*>(bytes), length)) {
    return API_ERR_NO_ERROR;
  }
  std::puts("Param is not a string !");
  return API_ERR_NOR_PARAM_INVALID_STRING;
}

std::int32_t nor_check_blank(const void* bytes, std::int32_t length) {
  if (bytes == nullptr || length <= 0) return API_ERR_NO_ERROR;
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (std::int32_t i = 0; i < length; ++i) {
    if (b[i] != kErased) return API_ERR_NO_ERROR;
  }
  std::puts("Param is blank !");
  return API_ERR_NOR_PARAM_NOT_INITIALIZED;
}

}  // namespace orv::nor
