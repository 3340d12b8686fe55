/*
 * Drives the buzzer through PMU calls. tone_code turns a frequency into a one-byte tone code by
 * interpolating between six table points. API_Buzzer_Set sends that code, then the caller's
 * parameter, then a start, stopping at the first call that fails.
 */
#include <array>
#include <cstddef>
#include <cstdint>

#include "board/buzzer_tone.h"
#include "orv/api_buzzer.h"
#include "orv/api_errors.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::buzzer {
namespace {

struct TonePoint {
  std::uint32_t frequency_hz;
  std::uint8_t code;
};
constexpr std::array<TonePoint, 6> kToneTable = {
    {{305, 255}, {480, 160}, {625, 128}, {1086, 80}, {2222, 32}, {4651, 16}}};
constexpr std::uint8_t kOutOfRangeCode = 255;

}  // namespace

std::uint8_t tone_code(std::uint32_t frequency_hz) {
  // This bound also keeps the search below inside the table, since some later point always lies
  // above the frequency.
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

// Three acknowledged commands, each a PMU call of its own: the tone, the caller's parameter, start.
int32_t API_Buzzer_Set(uint32_t frequency_hz, uint8_t parameter) {
  namespace command = orv::pm::command;
  using orv::pm::pmu_call;
  // Any nonzero result is returned at once, so the later commands are not sent.
  if (int32_t rc = pmu_call(command::kBuzzerTone, orv::buzzer::tone_code(frequency_hz))) return rc;
  if (int32_t rc = pmu_call(command::kBuzzerParameter, parameter)) return rc;
  return pmu_call(command::kBuzzerStart, 0);
}

int32_t API_Buzzer_Cleanup(void) { return orv::pm::pmu_call(orv::pm::command::kBuzzerOff, 0); }
