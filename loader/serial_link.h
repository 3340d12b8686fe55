// The loader's own byte link to the KX_PMU controller: the port named on the command line,
// raw 8N1 with reads that wait at most 0.1 s, sends traced at level 4 and answers collected
// under a small budget of empty reads and traced at level 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/baud_rates.h"
#include "loader/loader_context.h"

namespace orv::loader {

// The entry of the board's speed table for a baud-rate text the loader accepts (9600, 19200,
// 38400, 57600, 115200, 230400, 576000, 1152000), read as the C library's long conversion reads
// a decimal number; nullptr for any other.
const core::BaudRate* baud_rate_of(const char* baud_text);

// Opens and configures `port_path` at `baud_text`. Returns the descriptor (also in `port_fd`),
// or -1 (the port closed again) when the port cannot be opened, the baud rate is not supported,
// or the port is no terminal or does not take its settings.
std::int32_t open_serial_port(LoaderContext& context);

// Discards pending output, then pending input, and closes the port.
void close_serial_port(LoaderContext& context);

// One read of up to `count` bytes, waiting at most 0.1 s for the first. Returns the bytes read;
// 0 when nothing came or the read failed (then charged to `read_budget`).
std::int32_t read_serial(LoaderContext& context, char* buffer, std::size_t count);

// Collects one answer of at most `size` - 1 bytes into `buffer` (NUL-terminated): reads until
// the buffer is full, `line_limit` line feeds came, a byte of 0x80 or more came, or the empty
// reads allowed by `timeout_ms` (one per 100 ms) are spent. With a line limit of 0 that is
// exactly one read. Returns the answer's length.
std::int32_t collect_answer(LoaderContext& context, char* buffer, std::size_t size,
                            std::int32_t line_limit, std::uint32_t timeout_ms);

// Sends `length` bytes (traced at level 4); failures are printed and end the send.
void send_bytes(LoaderContext& context, const char* data, std::size_t length);
void send_string(LoaderContext& context, const char* text);

// Logs `header`, then the bytes in quotes: printable ones as they are, others as "(HH)".
void dump_bytes(std::int32_t level, const char* data, std::size_t length, const char* header);

}  // namespace orv::loader
