// The GPIO driver's descriptor, shared by the signal handlers and the external-UHF operations.
#pragma once

namespace orv::board {

// The open descriptor of "/dev/gpio", or -1 when it is not open. Safe in signal context.
int gpio_descriptor();
// Closes the descriptor when open, and forgets it first so no handler reaches a reused number.
void close_gpio_descriptor();

}  // namespace orv::board
