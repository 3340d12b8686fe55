// The line structure the loader requires of a firmware file before sending any of it: every
// line, the last one included, 1 to kMaxLineLength characters ended by CR LF.
#pragma once

#include <cstddef>

namespace orv::loader {

// The longest line the outgoing line buffer takes (without its record mark, plus CR LF and NUL).
constexpr std::size_t kMaxLineLength = 510;

enum class LineFault {
  kNone,
  kEmptyFile,
  kNoLineEnd,
  kLineFeedAlone,
  kCarriageReturnAlone,
  kEmptyLine,
  kTooLong
};

struct LineCheck {
  LineFault fault = LineFault::kNone;
  unsigned long line = 0;  // the first line at fault, counted from 1; 0 for an empty file
};

// The first fault of `image`, looking at no byte beyond `size` (NUL bytes are ordinary bytes).
LineCheck check_lines(const char* image, std::size_t size);

}  // namespace orv::loader
