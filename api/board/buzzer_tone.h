// The PMU's tone code for a buzzer frequency.
#pragma once

#include <cstdint>

namespace orv::buzzer {

// Linear interpolation between the tone table's points, in single precision, truncated to the
// low 8 bits; 255 at or below the first point's frequency and at or above the last one's.
std::uint8_t tone_code(std::uint32_t frequency_hz);

}  // namespace orv::buzzer
