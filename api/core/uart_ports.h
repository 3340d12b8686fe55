// The serial port layer inside the API: the descriptor of each open port, for the modules that
// apply terminal settings of their own after opening their port (Bluetooth, GSM).
#pragma once

#include <cstdint>

#include "core/descriptor.h"

namespace orv::core {

inline constexpr std::uint32_t kPortCount = 12;
inline constexpr std::uint32_t kDebugPort = 0;

// The descriptor of `port` while it is open; kNotOpen when closed, never opened, after a failed
// open, and for a port above 11.
int uart_descriptor(std::uint32_t port);

}  // namespace orv::core
