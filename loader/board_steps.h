// The board steps around the download: the device API, the ECP power and the controller's USB
// serial port before it, their release after it, and the one step taken while the port opens.
#pragma once

#include <cstdint>

namespace orv::loader {

// Brings the board up for the download. Returns 0 when it is ready; -1 when the run must end,
// in which case the cause was logged and the board already released.
std::int32_t prepare_board();

// Undoes prepare_board. Run exactly once on every path after a successful prepare_board.
void release_board();

// Taken while the serial port is opened, before its settings are applied; its result does not
// stop the opening.
void port_opening_board_step();

}  // namespace orv::loader
