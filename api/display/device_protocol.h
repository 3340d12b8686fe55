// The display controller's byte protocol on "/dev/display". Before each write the driver is
// told what the bytes are, by the select request: commands (page and column addresses, the
// contrast) or display data (page bytes, one column of 8 rows each, bit 0 on top).
//
// Each write holds the PMU lock, because the display shares the PMU's bus; the select does not.
// The callers hold the display lock, so no other display write comes between a select and the
// write it announces. Lock order: display lock, then the PMU lock; never the other way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "display/framebuffer.h"

namespace orv::display {

inline constexpr unsigned long kSelectRequest = 0x4004FF0AUL;  // write, type 0xFF, number 10
inline constexpr std::int32_t kSelectCommands = 0;
inline constexpr std::int32_t kSelectData = 1;

inline constexpr std::uint8_t kPageAddressCommand = 0xB0;  // + page
inline constexpr std::uint8_t kColumnLowCommand = 0x00;    // + low nibble of the column
inline constexpr std::uint8_t kColumnHighCommand = 0x10;   // + high nibble of the column
inline constexpr std::uint8_t kContrastCommand = 0x81;     // followed by the value

// Points the controller at column 0 of `page`. True when the select and all three command bytes
// went through; after a failed select nothing is written.
bool select_page(int fd, std::int32_t page);

// Sends display data: the write's result, or the select's negative result (nothing written).
ssize_t write_data(int fd, const std::uint8_t* bytes, std::size_t count);

// Sends controller commands. True when the select and the whole write went through; after a
// failed select nothing is written.
bool write_commands(int fd, const std::uint8_t* bytes, std::size_t count);

// Sends `page` as page p: its address, then its bytes. True when all of it went through. When
// the address does not reach the controller the data is not sent: it would land where the
// controller happens to point.
bool send_page(int fd, std::int32_t p, const Page& page);

// Sends every dirty page of `framebuffer` in page order: 0, or 59 when one did not go through
// whole (the later ones are still sent). The mask is clear afterwards whatever happened, so a
// page that failed is sent again once it is drawn on. Allocates nothing.
std::int32_t flush_dirty_pages(int fd, const Framebuffer& framebuffer, DirtyPages& dirty_pages);

}  // namespace orv::display
