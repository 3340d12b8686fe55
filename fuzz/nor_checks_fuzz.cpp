// Fuzz target of the checks of text and blank parameters read back from NOR: any bytes and a
// slot length of the input's choice. Each check must stay inside the slot and agree with its
// rule read the plain way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/nor.h"
#include "orv/api_errors.h"

namespace {

bool is_text_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr(" -.@_", c) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The checks print what they refuse: not into the fuzzer's report.
  return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte gives the slot's length, from -16 (nothing there) to 239.
  const std::int32_t length = static_cast<std::int32_t>(data[0]) - 16;
  // The slot alone, in memory of its own: a read past it is seen by the sanitizer.
  const std::size_t slot = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (size - 1 < slot) return 0;
  const std::vector<std::uint8_t> bytes(data + 1, data + 1 + slot);
  const std::uint8_t* at = bytes.empty() ? data : bytes.data();

  bool text = false;
  for (std::size_t i = 0; i < slot; ++i) {
    if (bytes[i] == 0) {
      text = true;
      break;
    }
    if (!is_text_byte(bytes[i])) break;
  }
  const std::int32_t string_rc = orv::nor::nor_check_string(at, length);
  if ((string_rc == API_ERR_NO_ERROR) != text) std::abort();

  bool blank = slot > 0;
  for (const std::uint8_t b : bytes) blank = blank && b == 0xFF;
  const std::int32_t blank_rc = orv::nor::nor_check_blank(at, length);
  if ((blank_rc == API_ERR_NOR_PARAM_NOT_INITIALIZED) != blank) std::abort();
  return 0;
}
