/*
 * Repeats with plain system calls the sleeps and pty round trips that a benchmarked subject makes,
 * so its time can be set against what this machine itself costs. The sleep helpers resume after
 * signals without lengthening the total. pty_download drives a raw pty: the calling thread writes
 * each line on the slave, and a peer thread on the master waits that line's wire time plus the
 * latency, measured from its arrival, then answers. Each answer must be read before the next line
 * goes out. loader_lines builds those lines from an Intel HEX file.
 */
#include "platform_floor.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <sstream>
#include <thread>

namespace bench_floor {
namespace {

using Clock = std::chrono::steady_clock;

void sleep_for(std::chrono::nanoseconds span) {
  // Splits the span into whole seconds and the rest, e.g. 1.5e9 ns gives {1, 500000000}.
  timespec request{static_cast<time_t>(span.count() / 1000000000),
                   static_cast<long>(span.count() % 1000000000)};
  timespec remain{};
  while (::nanosleep(&request, &remain) != 0 && errno == EINTR) request = remain;
}

void sleep_until(Clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const timespec deadline{static_cast<time_t>(seconds.count()),
                          static_cast<long>((since_epoch - seconds).count())};
  // clock_nanosleep returns its error number instead of setting errno; the absolute deadline lets
  // a retry add no time.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads from `fd` until a LF has come; false at end of file or on an error.
bool read_line(int fd) {
  char buffer[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Bytes after the LF are dropped; with one line in flight at a time, none should follow.
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') return true;
    }
  }
}

void make_raw(int fd) {
  termios settings{};
  ::tcgetattr(fd, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

double sleeps(std::chrono::nanoseconds each, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) sleep_for(each);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double sleeps(const std::vector<std::chrono::nanoseconds>& spans) {
  const auto start = Clock::now();
  for (const auto span : spans) sleep_for(span);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double pty_download(const std::vector<std::string>& lines, std::size_t answer_size, double baud,
                    std::chrono::microseconds latency) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1.0;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    ::close(master);
    return -1.0;
  }
  // Raw mode on both ends keeps the line discipline from echoing lines or turning CR into LF,
  // which would end read_line early.
  make_raw(master);
  make_raw(slave);
  // 10 bits per byte: at 115200 baud, 86805 ns.
  const auto byte_time = std::chrono::nanoseconds(static_cast<long long>(10.0 * 1e9 / baud));
  // answer_size counts the LF: 5 gives "AAAA\n", 0 gives "\n".
  const std::string answer = std::string(answer_size > 0 ? answer_size - 1 : 0, 'A') + "\n";

  std::thread peer([&] {
    // As a serial line's far end keeps its timing: to the microsecond, from the line's arrival.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    for (const std::string& line : lines) {
      if (!read_line(master)) return;
      // E.g. a 45-byte line and a 5-byte answer at 115200 baud: 50 × 86805 ns ≈ 4.34 ms, then the
      // latency.
      const auto wire = byte_time * static_cast<long long>(line.size() + answer.size());
      sleep_until(Clock::now() + wire + latency);
      if (!write_all(master, answer.data(), answer.size())) return;
    }
  });
  const auto start = Clock::now();
  for (const std::string& line : lines) {
    if (!write_all(slave, line.data(), line.size()) || !read_line(slave)) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  ::close(slave);
  ::close(master);
  return seconds;
}

std::vector<std::string> loader_lines(const std::string& hex_file_contents) {
  std::vector<std::string> lines{"$PVRTQ,RID\r\n", "$PVRTS,PMU,PRG\r\n"};
  std::istringstream in(hex_file_contents);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Dropping the CR makes LF and CR LF files give the same lines; lines of one character or none
    // are skipped.
    if (line.size() > 1) lines.push_back(line.substr(1) + "\r\n");
  }
  return lines;
}

}  // namespace bench_floor
