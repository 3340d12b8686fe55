/*
 * Splits a millisecond count into seconds and nanoseconds (2500 becomes 2 s and 500000000 ns) and
 * resumes nanosleep with the remainder after each signal.
 */
#include "core/sleep.h"

#include <cerrno>
#include <ctime>

#include "platform/sys.h"

namespace orv::core {

std::int32_t sleep_ms(std::int32_t milliseconds) {
  if (milliseconds <= 0) return 0;
  timespec request{};
  request.tv_sec = static_cast<time_t>(milliseconds / 1000);
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  timespec remain{};
  while (sys::nanosleep(&request, &remain) != 0 && errno == EINTR) {
    request = remain;
  }
  return 0;
}

}  // namespace orv::core
