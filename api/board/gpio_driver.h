// The GPIO driver's descriptor, owned by the signal module and shared with the external-UHF
// operations, and the dispatch of its event word.
#pragma once

#include <cstdint>

namespace orv::signals {

// Hands the bits of a GPIO event word to their modules, in the order 0x01 (PPS pulse, with the
// handler's `context`), 0x02 and 0x04 (USB cable), 0x40 (PMU interrupt); other bits are
// ignored. Signal context: the GPIO event handler calls it.
void dispatch_gpio_events(std::uint32_t bits, void* context);

// The open descriptor of "/dev/gpio", or core::kNotOpen. Safe in signal context.
int gpio_descriptor();
// Closes the descriptor when open, and forgets it first so no handler reaches a reused number.
void close_gpio_descriptor();

}  // namespace orv::signals
