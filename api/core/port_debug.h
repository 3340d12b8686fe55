// The mirror and log flags of the serial ports, as the serial layer consults them on every
// transfer.
#pragma once

#include <cstdint>

namespace orv::core {

bool port_mirror_on(std::uint32_t port);
bool port_log_on(std::uint32_t port);

// Appends `length` bytes to the port's log file (the write's result is not examined): 0, or 2
// when the port has no log file.
std::int32_t write_port_log(std::uint32_t port, const void* data, std::int32_t length);

}  // namespace orv::core
