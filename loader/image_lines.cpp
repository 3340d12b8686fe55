/*
 * Scans each line to its first CR or LF, checking its ending before its length; the first fault
 * met is returned.
 */
#include "loader/image_lines.h"

namespace orv::loader {

LineCheck check_lines(const char* image, std::size_t size) {
  if (size == 0) return {LineFault::kEmptyFile, 0};
  unsigned long line = 1;
  for (std::size_t start = 0; start < size; ++line) {
    std::size_t end = start;
    while (end < size && image[end] != '\r' && image[end] != '\n') ++end;
    if (end == size) return {LineFault::kNoLineEnd, line};
    if (image[end] == '\n') return {LineFault::kLineFeedAlone, line};
    // A CR as the file's last byte counts as a missing line end, not a lone CR.
    if (end + 1 == size) return {LineFault::kNoLineEnd, line};
    if (image[end + 1] != '\n') return {LineFault::kCarriageReturnAlone, line};
    if (end == start) return {LineFault::kEmptyLine, line};
    if (end - start > kMaxLineLength) return {LineFault::kTooLong, line};
    start = end + 2;
  }
  return {};
}

}  // namespace orv::loader
