// The PMU's numeric queries: temperature, batteries and power status. Each holds the PMU lock
// across all its commands so that the bytes it combines come from one moment.
#include <cstdint>
#include <iterator>

#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::pm {
namespace {

// The PMU needs a moment between a request and its answer for these commands.
constexpr std::int32_t kQueryPauseUs = 1;

// The whole-degree byte counts from -30 °C: a byte of 55 gives 25 °C.
constexpr float kTemperatureOffset = 30.0f;
// A hundredths byte of 47 adds 0.47 to the whole value.
constexpr double kHundredths = 100.0;
// Supply volts are 3.0 plus tenths: a byte of 12 gives 12 / 10 + 3.0 = 4.2 V.
constexpr double kSupplyVoltageBase = 3.0;
constexpr double kSupplyVoltageStep = 10.0;  // tenths of a volt
// The supply battery never reports a level of its own, so it is always given as full.
constexpr float kFullLevel = 100.0f;

// Data bytes of the battery volts and level commands.
constexpr std::uint8_t kNoBattery = 0xFE;
// An invalid reading is reported as API_ERR_PMU_INVALID_COMMAND, like a rejected command.
constexpr std::uint8_t kInvalidReading = 0xFF;

// Only a flag byte of exactly 1 means present; any other value counts as absent.
constexpr std::uint8_t kFlagSet = 1;

// Battery status values.
constexpr std::int32_t kBatteryPresent = 1;
// Values for selector 2, which names the first battery present.
constexpr std::int32_t kBattery0Present = 0;
constexpr std::int32_t kBattery1Present = 2;
constexpr std::int32_t kNoBatteryPresent = 3;
// An unknown selector is still a successful query that returns this status.
constexpr std::int32_t kUnknownSelector = 4;

// Power status bytes 0 to 2 pass through; any larger byte becomes 9.
constexpr std::uint8_t kHighestPowerStatus = 2;
constexpr std::int32_t kUnknownPowerStatus = 9;

// Every query sends argument 0; the 1 µs pause between request and answer is the default, and
// callers pass 0 to skip it.
std::int32_t query(PmuSession& pmu, std::uint8_t code, std::uint8_t* data,
                   std::int32_t pause_us = kQueryPauseUs) {
  return pmu.exchange(code, 0, data, pause_us);
}

// Non-zero results stop the reader at once, so a sentinel byte never reaches the caller's floats.
std::int32_t battery_code(std::uint8_t data) {
  if (data == kNoBattery) return API_ERR_NO_BATTERY;
  if (data == kInvalidReading) return API_ERR_PMU_INVALID_COMMAND;
  return API_ERR_NO_ERROR;
}

// The sum is taken in double and narrowed once: 3 V plus a byte of 85 gives 3.85 V.
float add_hundredths(float value, std::uint8_t hundredths) {
  return static_cast<float>(static_cast<double>(value) + hundredths / kHundredths);
}

std::int32_t battery0_level(PmuSession& pmu, float* level, float* voltage) {
  std::uint8_t data = 0;
  // Each failed step returns at once; fields written by earlier steps keep their values.
  if (const std::int32_t rc = query(pmu, command::kBattery0Volts, &data)) return rc;
  if (const std::int32_t rc = battery_code(data)) return rc;
  *voltage = data;
  // The hundredths are asked without the request-to-answer pause.
  if (const std::int32_t rc = query(pmu, command::kBattery0Hundredths, &data, 0)) return rc;
  *voltage = add_hundredths(*voltage, data);
  if (const std::int32_t rc = query(pmu, command::kBattery0Level, &data)) return rc;
  if (const std::int32_t rc = battery_code(data)) return rc;
  *level = data;
  return API_ERR_NO_ERROR;
}

// Battery 1 reports only its absence; its other answers are taken as they come.
std::int32_t battery1_level(PmuSession& pmu, float* level, float* voltage) {
  std::uint8_t data = 0;
  if (const std::int32_t rc = query(pmu, command::kBattery1Volts, &data)) return rc;
  // Only 0xFE is recognised; unlike battery 0, a 0xFF byte is taken as a reading of 255.
  if (data == kNoBattery) {
    *level = 0.0f;
    *voltage = 0.0f;
    return API_ERR_NO_BATTERY;
  }
  *voltage = data;
  if (const std::int32_t rc = query(pmu, command::kBattery1Hundredths, &data, 0)) return rc;
  *voltage = add_hundredths(*voltage, data);
  if (const std::int32_t rc = query(pmu, command::kBattery1Level, &data)) return rc;
  *level = data;
  return API_ERR_NO_ERROR;
}

std::int32_t supply_battery_level(PmuSession& pmu, float* level, float* voltage) {
  std::uint8_t data = 0;
  if (const std::int32_t rc = query(pmu, command::kSupplyBatteryTenths, &data)) return rc;
  *level = kFullLevel;
  if (data == 0) {
    *voltage = 0.0f;
    return API_ERR_NO_BATTERY;
  }
  *voltage = static_cast<float>(data / kSupplyVoltageStep + kSupplyVoltageBase);
  return API_ERR_NO_ERROR;
}

}  // namespace
}  // namespace orv::pm

namespace pm = orv::pm;

std::int32_t API_PM_GetTemperature(float* celsius) {
  if (celsius == nullptr) return API_ERR_INVALID_PARAMETERS;
  pm::PmuSession pmu;
  std::uint8_t data = 0;
  if (const std::int32_t rc = pm::query(pmu, pm::command::kTemperatureWhole, &data)) return rc;
  *celsius = static_cast<float>(data) - pm::kTemperatureOffset;
  // An extra pause between the two temperature queries, on top of the spacing pmu_send sleeps
  // before each request.
  pm::pmu_pause_us(pm::kQueryPauseUs);
  if (const std::int32_t rc = pm::query(pmu, pm::command::kTemperatureHundredths, &data)) return rc;
  *celsius = pm::add_hundredths(*celsius, data);
  return API_ERR_NO_ERROR;
}

std::int32_t API_PM_GetBatteryStatus(std::int32_t selector, std::int32_t* status) {
  if (status == nullptr) return API_ERR_INVALID_PARAMETERS;
  pm::PmuSession pmu;
  std::uint8_t data = 0;
  // Both flags are read for every selector, so a link failure is reported even for an unknown
  // selector.
  if (const std::int32_t rc = pm::query(pmu, pm::command::kBattery0Flag, &data)) return rc;
  const bool battery0 = data == pm::kFlagSet;
  if (const std::int32_t rc = pm::query(pmu, pm::command::kBattery1Flag, &data)) return rc;
  const bool battery1 = data == pm::kFlagSet;

  if (selector == 0 || selector == 1) {
    // A single battery's query reports an absent battery as a failed query.
    if (!(selector == 0 ? battery0 : battery1)) return API_ERR_PMU_INVALID_COMMAND;
    *status = pm::kBatteryPresent;
  } else if (selector == 2) {
    *status =
        battery0 ? pm::kBattery0Present : (battery1 ? pm::kBattery1Present : pm::kNoBatteryPresent);
  } else {
    *status = pm::kUnknownSelector;
  }
  return API_ERR_NO_ERROR;
}

std::int32_t API_PM_GetBatteryLevel(std::int32_t selector, float* level, float* voltage) {
  if (level == nullptr || voltage == nullptr) return API_ERR_INVALID_PARAMETERS;
  using Reader = std::int32_t (*)(pm::PmuSession&, float*, float*);
  // The selector is the index: 0 battery 0, 1 battery 1, 2 the supply battery.
  constexpr Reader kReaders[] = {pm::battery0_level, pm::battery1_level, pm::supply_battery_level};
  // Checked before the session is created, so a bad selector never waits on the PMU lock.
  if (selector < 0 || selector >= static_cast<std::int32_t>(std::size(kReaders))) {
    return API_ERR_INVALID_PARAMETERS;
  }
  pm::PmuSession pmu;
  return kReaders[selector](pmu, level, voltage);
}

std::int32_t API_PM_GetPowerStatus(std::int32_t* status) {
  if (status == nullptr) return API_ERR_INVALID_PARAMETERS;
  pm::PmuSession pmu;
  std::uint8_t data = 0;
  if (const std::int32_t rc = pm::query(pmu, pm::command::kPowerStatus, &data)) return rc;
  *status = data <= pm::kHighestPowerStatus ? data : pm::kUnknownPowerStatus;
  return API_ERR_NO_ERROR;
}
