#include <array>
#include <cstddef>
#include <cstdint>

#include "board/buzzer_tone.h"
#include "orv/api_buzzer.h"
#include "orv/api_errors.h"
#include "pm/pmu_link.h"

namespace orv::buzzer {
namespace {

struct TonePoint {
  std::uint32_t frequency_hz;
  std::uint8_t code;
};
constexpr std::array<TonePoint, 6> kToneTable = {{
    {305, 255}, {480, 160}, {625, 128}, {1086, 80}, {2222, 32}, {4651, 16}}};
constexpr std::uint8_t kOutOfRangeCode = 255;

constexpr std::uint8_t kCommandOff = 0xF2;
constexpr std::uint8_t kCommandStart = 0xF3;
constexpr std::uint8_t kCommandTone = 0xF4;
constexpr std::uint8_t kCommandParameter = 0xF5;

}  // namespace

std::uint8_t tone_code(std::uint32_t frequency_hz) {
  if (frequency_hz <= kToneTable.front().frequency_hz ||
      frequency_hz >= kToneTable.back().frequency_hz) {
    return kOutOfRangeCode;
  }
  std::size_t k = 0;
  while (kToneTable[k + 1].frequency_hz <= frequency_hz) ++k;
  const TonePoint& lo = kToneTable[k];
  const TonePoint& hi = kToneTable[k + 1];
  const float slope = (static_cast<float>(hi.code) - static_cast<float>(lo.code)) /
                      (static_cast<float>(hi.frequency_hz) - static_cast<float>(lo.frequency_hz));
  const float value =
      slope * static_cast<float>(frequency_hz - lo.frequency_hz) + static_cast<float>(lo.code);
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

}  // namespace orv::buzzer

int32_t API_Buzzer_Init(void) { return API_ERR_NO_ERROR; }

int32_t API_Buzzer_Set(uint32_t frequency_hz, uint8_t parameter) {
  namespace b = orv::buzzer;
  const int fd = orv::pm::pmu_descriptor();
  if (int32_t rc = orv::pm::pmu_transact(fd, b::kCommandTone, b::tone_code(frequency_hz))) return rc;
  if (int32_t rc = orv::pm::pmu_transact(fd, b::kCommandParameter, parameter)) return rc;
  return orv::pm::pmu_transact(fd, b::kCommandStart, 0);
}

int32_t API_Buzzer_Cleanup(void) {
  return orv::pm::pmu_transact(orv::pm::pmu_descriptor(), orv::buzzer::kCommandOff, 0);
}
