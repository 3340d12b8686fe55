// The NOR parameter area inside the API: transfers without the address window (start-up writes
// the default image through them) and the validity checks of text parameters read back.
#pragma once

#include <cstdint>

namespace orv::nor {

// A seek to `address` and one write or read, the count always stored in `*count` (may be
// null): 0; 80 when the seek fails or the device is not open (then nothing is touched); 83 or 82
// when the count is short. No window check, no message.
std::int32_t nor_write_raw(std::uint32_t address, const void* data, std::int32_t length,
                           std::int32_t* count);
std::int32_t nor_read_raw(std::uint32_t address, void* buffer, std::int32_t size,
                          std::int32_t* count);

// Writes the initialisation flag byte (1 or 0) through the checked write; its code.
std::int32_t nor_write_init_flag(std::int32_t flag);

// 0 when a NUL comes within the first `length` bytes and every byte before it is a letter, a
// digit, a blank, '-', '.', '@' or '_'; otherwise prints "Param is not a string !" and returns
// 180. A length of 0 or less is invalid.
std::int32_t nor_check_string(const void* bytes, std::int32_t length);

// 179 after printing "Param is blank !" when all `length` bytes are 0xFF (erased flash); 0 as
// soon as one differs, and 0 for a length of 0 or less (nothing there to call blank).
std::int32_t nor_check_blank(const void* bytes, std::int32_t length);

}  // namespace orv::nor
