// The serial port layer inside the API: the descriptor of each open port, for the modules that
// apply terminal settings of their own after opening their port (Bluetooth, GSM).
#pragma once

#include <cstdint>

namespace orv::core {

inline constexpr std::uint32_t kPortCount = 12;
inline constexpr std::uint32_t kDebugPort = 0;

// The descriptor of `port`: positive while open; 0 when closed or never opened, negative after
// a failed open. 0 for a port above 11.
int uart_descriptor(std::uint32_t port);

}  // namespace orv::core
