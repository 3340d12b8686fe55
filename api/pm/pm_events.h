// The PM task's wake-up, for the GPIO event handler.
#pragma once

#include <cstdint>

namespace orv::pm {

// Reports one PMU interrupt: posts the PM semaphore once, so the PM task reads one power event.
// Returns 0. Async-signal-safe (a semaphore post and an atomic read): the GPIO event handler
// calls it in signal context. Before API_PM_Initialize there is no task to wake and it does
// nothing.
std::int32_t pm_signal_event();

}  // namespace orv::pm
