// The firmware file: read whole into memory and checked for its line structure before anything
// is sent to the controller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/loader_context.h"

namespace orv::loader {

// The longest line the outgoing line buffer takes (without its record mark, plus CR LF and NUL).
constexpr std::size_t kMaxLineLength = 510;

// Reads `file_path` into `image`. Refuses, with a level-1 message naming the file (and the line),
// a file that cannot be opened or measured or read whole, an empty file, and a file whose lines
// are not all non-empty, at most kMaxLineLength long and ended by CR LF. Returns 0 or -1.
std::int32_t load_image(LoaderContext& context);

}  // namespace orv::loader
