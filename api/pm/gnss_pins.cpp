// The GNSS receiver's control lines, each one PMU exchange. The PMU firmware takes a level in
// three encodings, so each line's setting is described by data rather than code.
#include <cstdint>

#include "orv/api_errors.h"
#include "orv/api_gnss.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::pm {
namespace {

constexpr std::uint8_t kHigh = 1;

enum class LevelEncoding {
  kInArgument,             // one command, the level in its argument byte
  kInCommandArgumentZero,  // the level picks the command, argument byte 0
  kInCommandArgumentOne,   // the level picks the command, argument byte 1
};

struct PinSetting {
  std::uint8_t low_command;
  std::uint8_t high_command;
  LevelEncoding encoding;
  bool any_level_is_low;  // levels other than 0 and 1 drive the line low instead of failing
};

constexpr PinSetting kPin1 = {command::kGnssPin1Low, command::kGnssPin1High,
                              LevelEncoding::kInCommandArgumentOne, true};
constexpr PinSetting kPin2 = {command::kGnssPin2Set, command::kGnssPin2Set,
                              LevelEncoding::kInArgument, false};
constexpr PinSetting kPin3 = {command::kGnssPin3Low, command::kGnssPin3High,
                              LevelEncoding::kInCommandArgumentZero, false};
constexpr PinSetting kPin4 = {command::kGnssPin4Set, command::kGnssPin4Set,
                              LevelEncoding::kInArgument, false};

std::int32_t set_pin(const PinSetting& pin, std::int64_t level) {
  if (!pin.any_level_is_low && level != 0 && level != 1) return API_ERR_GNSS_PIN_LEVEL;
  const bool high = level == 1;
  const std::uint8_t code = high ? pin.high_command : pin.low_command;
  std::uint8_t argument = 0;
  switch (pin.encoding) {
    case LevelEncoding::kInArgument:
      argument = high ? kHigh : 0;
      break;
    case LevelEncoding::kInCommandArgumentZero:
      argument = 0;
      break;
    case LevelEncoding::kInCommandArgumentOne:
      argument = 1;
      break;
  }
  return pmu_call(code, argument);
}

std::int32_t get_pin(std::uint8_t code, std::int32_t* level) {
  if (level == nullptr) return API_ERR_INVALID_PARAMETERS;
  std::uint8_t data = 0;
  const std::int32_t rc = pmu_call(code, 0, &data);
  if (rc == API_ERR_NO_ERROR) *level = data == kHigh ? 1 : 0;
  return rc;
}

}  // namespace
}  // namespace orv::pm

namespace pm = orv::pm;

std::int32_t API_GNSS_GetStatusPin(std::int32_t* level) {
  return pm::get_pin(pm::command::kGnssStatusQuery, level);
}

std::int32_t API_GNSS_GetPin1Level(std::int32_t* level) {
  return pm::get_pin(pm::command::kGnssPin1Query, level);
}
std::int32_t API_GNSS_SetPin1Level(std::int32_t level) { return pm::set_pin(pm::kPin1, level); }

std::int32_t API_GNSS_GetPin2Level(std::int32_t* level) {
  return pm::get_pin(pm::command::kGnssPin2Query, level);
}
std::int32_t API_GNSS_SetPin2Level(std::uint32_t level) { return pm::set_pin(pm::kPin2, level); }

std::int32_t API_GNSS_GetPin3Level(std::int32_t* level) {
  return pm::get_pin(pm::command::kGnssPin3Query, level);
}
std::int32_t API_GNSS_SetPin3Level(std::int32_t level) { return pm::set_pin(pm::kPin3, level); }

std::int32_t API_GNSS_GetPin4Level(std::int32_t* level) {
  return pm::get_pin(pm::command::kGnssPin4Query, level);
}
std::int32_t API_GNSS_SetPin4Level(std::uint32_t level) { return pm::set_pin(pm::kPin4, level); }
