// Presence of a device or file as the board's modules test it: with stat, through the seam.
// Safe in signal context.
#pragma once

#include <atomic>
#include <cstdint>

namespace orv::board {

// 0 when stat succeeds, -1 when it fails, as the presence callbacks receive it.
std::int32_t presence_code(const char* path);

// Re-tests `path` against `state` (1 present, 0 absent). On a change, records the new state and
// returns true with the presence code in `presence`; otherwise returns false.
bool presence_changed(std::atomic<std::int32_t>& state, const char* path, std::int32_t& presence);

}  // namespace orv::board
