/*
 * Prints levelled log messages and unconditional prints to standard output, flushing after each
 * one. One file-local threshold decides which levels pass, and set_log_threshold changes it for
 * every later call. A message too long for the fixed buffer is formatted a second time in full, so
 * that its line end can be copied over the cut-off tail.
 */
#include "loader/loader_log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace orv::loader {

namespace {

constexpr std::size_t kLogBufferSize = 2000;

std::int32_t g_log_threshold = kDefaultLogThreshold;

}  // namespace

void set_log_threshold(std::int32_t threshold) { g_log_threshold = threshold; }

std::int32_t log_threshold() { return g_log_threshold; }

bool log_enabled(std::int32_t level) { return level <= g_log_threshold; }

void loader_log(std::int32_t level, const char* format, ...) {
  if (!log_enabled(level)) return;
  char buffer[kLogBufferSize];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so this copy is kept for a second pass in case the message
  // turns out to be too long.
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A length of 2000 or more means vsnprintf truncated the text. Example: a 2500-character message
  // ending in "\r\n" leaves 1999 characters and a NUL; the full text is formatted again, and its
  // last 2 bytes go to positions 1997 and 1998, so the buffer still ends with "\r\n".
  if (length >= static_cast<int>(sizeof buffer)) {
    // Cut at 1999 characters, the message keeps its line end: the next one starts a line.
    std::string whole(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    const auto total = static_cast<std::size_t>(length);
    std::size_t end_length = 0;
    if (whole[total - 1] == '\n') end_length = total >= 2 && whole[total - 2] == '\r' ? 2 : 1;
    std::memcpy(buffer + sizeof buffer - 1 - end_length, whole.data() + total - end_length,
                end_length);
  }
  va_end(again);
  std::fputs(buffer, stdout);
  std::fflush(stdout);
}

void loader_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace orv::loader
