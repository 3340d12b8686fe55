// The GPIO driver's descriptor, owned by the signal module and shared with the external-UHF
// operations.
#pragma once

namespace orv::signals {

// The open descriptor of "/dev/gpio", or core::kNotOpen. Safe in signal context.
int gpio_descriptor();
// Closes the descriptor when open, and forgets it first so no handler reaches a reused number.
void close_gpio_descriptor();

}  // namespace orv::signals
