// The loader's levelled log (1 failures and the argument line, 2 progress, 3 answers received,
// 4 everything sent) and its direct prints. Everything goes to standard output, flushed at once.
#pragma once

#include <cstdint>

namespace orv::loader {

constexpr std::int32_t kDefaultLogThreshold = 2;

void set_log_threshold(std::int32_t threshold);
std::int32_t log_threshold();
bool log_enabled(std::int32_t level);

// Prints the message when `level` is at most the threshold. A message longer than 1999
// characters is cut there, keeping its line end ("\n" or "\r\n") as its last characters.
void loader_log(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints the message whatever the threshold (the few texts that bypass the log).
void loader_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orv::loader
