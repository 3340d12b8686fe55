// The platform's own floor for the waits a benchmark's subject makes: the same sleeps and pty
// round trips done by a trivial loop on this machine, now. On a shared or loaded machine a 20 ms
// sleep can take 21 ms; the ratio to this floor measures the code, the ratio to the ideal floor
// measures the code and the machine together.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench_floor {

// Seconds that `count` plain sleeps of `each` (nanosleep, resumed after signals) take.
double sleeps(std::chrono::nanoseconds each, int count);
// Seconds that the plain sleeps of `spans`, one after another, take.
double sleeps(const std::vector<std::chrono::nanoseconds>& spans);

// A download's round trips by a trivial loop: each of `lines` is written on a pty's slave; a
// peer thread reads it on the master, waits as a serial line of `baud` would (10 bits per byte for
// the line and the answer) plus `latency`, and writes an answer of `answer_size` bytes ending in
// LF, which the loop reads back before the next line. Seconds for all lines; negative when the
// pty cannot be made.
double pty_download(const std::vector<std::string>& lines, std::size_t answer_size, double baud,
                    std::chrono::microseconds latency);

// The lines the loader sends for an Intel HEX file: the identity query, the programming
// command, then each line of the file without its first character, each ended by CR LF.
std::vector<std::string> loader_lines(const std::string& hex_file_contents);

}  // namespace bench_floor
