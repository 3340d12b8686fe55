// What the API's signal handlers dispatch to. Everything here runs in signal context: it reads
// and writes atomics, tests presence with stat through the seam and calls the user's callbacks;
// it takes no lock, allocates nothing and prints nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace orv::board {

// GPIO event word bits.
void pps_dispatch(void* context);        // 0x01
void usb_cable_changed(bool connected);  // 0x02 (connected), 0x04 (disconnected)

// Device changes (SIGIO), in this order.
void check_usb_media();
void check_eth_link();
void check_usb_serial();

// Presence of a path: 0 when stat succeeds, -1 when it fails, as the callbacks receive it.
int32_t presence_code(const char* path);

// Re-tests `path` against `state` (1 present, 0 absent). On a change, records the new state and
// returns true with the presence code in `presence`; otherwise returns false.
bool presence_changed(std::atomic<int32_t>& state, const char* path, int32_t& presence);

}  // namespace orv::board
