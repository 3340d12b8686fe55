#include "loader/loader_log.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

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
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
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
