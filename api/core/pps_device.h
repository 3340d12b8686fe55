// The PPS device, held open while the API runs.
#pragma once

#include <cstdint>

namespace orv::core {

// Opens "/dev/pps" read-only (closing one held from an earlier start-up): 0, or 41 after
// printing the system error on standard error and the failure on standard output.
std::int32_t open_pps_device();

// Closes the descriptor when one is open.
void close_pps_device();

}  // namespace orv::core
