#include "loader/board_steps.h"

namespace orv::loader {

// The board is ready as it is until the device API's bring-up fills these steps.
std::int32_t prepare_board() { return 0; }

void release_board() {}

void port_opening_board_step() {}

}  // namespace orv::loader
