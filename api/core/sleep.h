// The device API's millisecond sleep.
#pragma once

#include <cstdint>

namespace orv::core {

// Sleeps `milliseconds` (nothing for 0 or less). A signal does not shorten the sleep: after an
// interruption it sleeps again for what is left; any other failure ends it early. Returns 0.
// Any thread; never from a signal handler.
std::int32_t sleep_ms(std::int32_t milliseconds);

}  // namespace orv::core
