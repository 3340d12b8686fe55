// platform_floor: the platform's own floor for a whole kxpmu_sim run, for bench/sim_walltime.sh:
// the sleeps the run asked for and the download's pty round trips, made by a trivial loop.
// Usage: platform_floor HEX_FILE BAUD LATENCY_MS WIRE_BYTES ANSWERS WAITS_S
// (WIRE_BYTES and ANSWERS as the run's summary gives them: the answers' size is what the lines
// leave of the wire bytes.)
// Prints the seconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_floor.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s HEX_FILE BAUD LATENCY_MS WIRE_BYTES ANSWERS WAITS_S\n",
                 argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string hex((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const double baud = std::strtod(argv[2], nullptr);
  const auto latency =
      std::chrono::microseconds(static_cast<long long>(std::strtod(argv[3], nullptr) * 1000.0));
  const auto wire_bytes = static_cast<std::size_t>(std::strtoul(argv[4], nullptr, 10));
  const auto answers = static_cast<std::size_t>(std::strtoul(argv[5], nullptr, 10));
  const auto waits =
      std::chrono::nanoseconds(static_cast<long long>(std::strtod(argv[6], nullptr) * 1e9));
  const std::vector<std::string> lines = bench_floor::loader_lines(hex);
  std::size_t line_bytes = 0;
  for (const std::string& line : lines) line_bytes += line.size();
  if (hex.empty() || baud <= 0.0 || answers == 0 || wire_bytes <= line_bytes) {
    std::fprintf(stderr, "%s: nothing to measure\n", argv[0]);
    return 2;
  }
  const std::size_t answer_bytes = (wire_bytes - line_bytes) / answers;
  const double seconds =
      bench_floor::sleeps(waits, 1) + bench_floor::pty_download(lines, answer_bytes, baud, latency);
  std::printf("%.6f\n", seconds);
  return seconds > 0.0 ? 0 : 1;
}
