// The default image of the NOR parameter area: every field from the area's start up to the
// stored key flags, with the value a fresh board starts from.
#pragma once

#include <array>
#include <cstdint>

#include "board/nor_layout.h"

namespace orv::nor {

using DefaultImage = std::array<std::uint8_t, kDefaultsSize>;

const DefaultImage& default_image();

// Writes the default image at the area's start, and no byte beyond it: the stored key flags and
// the initialisation flag that follow keep their values. The write's code.
std::int32_t write_default_image();

}  // namespace orv::nor
