// The grammar of the device configuration file, over the bytes read from it.
#pragma once

#include <cstddef>

#include "core/device_table.h"

namespace orv::core {

// Longest key and longest value taken; an entry with a longer one is dropped whole.
inline constexpr std::size_t kConfigTokenMax = 29;

// Applies every entry of `data` (need not be terminated) to `table`: the row whose name equals
// the key (exactly, with case) gets the value as its path. Each entry is a key (a letter or
// digit, then graphic characters up to a blank, control character or "="), anything up to a
// double quote, then the graphic characters after it less the last one (the closing quote). An
// entry the data ends in before its quotes are complete is dropped. Never reads past `size`.
void apply_device_config(const unsigned char* data, std::size_t size, DeviceTable& table);

}  // namespace orv::core
