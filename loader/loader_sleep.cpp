/*
 * Sleeps a number of milliseconds through the platform's nanosleep wrapper, restarting with the
 * remaining time after each signal interruption.
 */
#include "loader/loader_sleep.h"

#include <cerrno>
#include <ctime>

#include "loader/loader_log.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

constexpr std::uint32_t kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000;

}  // namespace

void ZADAZEzuvo(std::uint32_t milliseconds) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(milliseconds / kMillisPerSecond);
  // Example: 2500 ms becomes 2 s and 500,000,000 ns.
  request.tv_nsec = static_cast<long>(milliseconds % kMillisPerSecond) * kNanosPerMilli;
  timespec remain{};
  while (sys::nanosleep(&request, &remain) != 0) {
    const int error = errno;
    if (error != EINTR) {
      loader_print("ZADAZEzuvo error %d\r\n", error);
      return;
    }
    // nanosleep stored the unslept part in remain, so the loop continues from there instead of
    // repeating the whole delay.
    request = remain;
  }
}

}  // namespace orv::loader
