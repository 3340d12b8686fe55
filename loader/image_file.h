// The firmware file: read whole into memory and checked for its line structure before anything
// is sent to the controller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/image_lines.h"
#include "loader/loader_context.h"

namespace orv::loader {

// Checked before the board is touched: refuses, with a level-1 message naming the file, a path
// that is not a regular file (a directory, FIFO, socket or device: reading one could block for
// ever or never end) and a file larger than any image (64 MiB). A path that cannot be examined
// passes, for load_image to report. Returns 0 or -1. Never blocks.
std::int32_t check_image_file(const LoaderContext& context);

// Reads `file_path` into `image`. Refuses, with a level-1 message naming the file (and the line),
// a file that cannot be opened, is refused by check_image_file, cannot be measured or read
// whole, an empty file, and a file whose lines are not all non-empty, at most kMaxLineLength long
// and ended by CR LF. Returns 0 or -1. Never blocks on the file.
std::int32_t load_image(LoaderContext& context);

}  // namespace orv::loader
