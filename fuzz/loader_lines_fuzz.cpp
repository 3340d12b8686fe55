// Fuzz target of the loader's line-structure check: any bytes, any length. The check must stay
// inside the data and agree with the rule it enforces, read here the plain way: the file splits
// at each CR LF into lines of 1 to 510 characters holding neither CR nor LF, and ends with one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "loader/image_lines.h"

namespace {

namespace ld = orv::loader;

bool follows_the_rule(const char* text, std::size_t size) {
  if (size == 0) return false;
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\r') {
      if (i + 1 >= size || text[i + 1] != '\n') return false;
      if (length == 0 || length > ld::kMaxLineLength) return false;
      length = 0;
      ++i;
    } else if (text[i] == '\n') {
      return false;
    } else {
      ++length;
    }
  }
  return length == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const ld::LineCheck check = ld::check_lines(text, size);
  if ((check.fault == ld::LineFault::kNone) != follows_the_rule(text, size)) std::abort();
  if (check.fault != ld::LineFault::kNone && check.fault != ld::LineFault::kEmptyFile &&
      check.line == 0) {
    std::abort();
  }
  return 0;
}
