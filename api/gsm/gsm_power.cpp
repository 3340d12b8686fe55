// The modem's power and module signal, switched through the PMU. Each operation talks to the
// PMU with pm::pmu_call or one pm::PmuSession (the PMU lock); a caller that holds the GSM lock
// took it first (GSM lock, then PMU lock). The sleeps after a switch are outside the PMU lock.
#include <cstdint>

#include "core/sleep.h"
#include "gsm/gsm_state.h"
#include "gsm/gsm_task.h"
#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::gsm {

namespace {

constexpr std::int32_t kPmuPauseUs = 10;         // between a request and its answer
constexpr std::uint8_t kPowerArgument = 1;       // the power commands' argument
constexpr std::int32_t kPowerOnSettleMs = 1000;  // after switching the power on
constexpr std::int32_t kPowerOffSettleMs = 500;  // after switching it off
constexpr std::int32_t kModuleStartMs = 8000;    // the module starts while its signal is held

}  // namespace

}  // namespace orv::gsm

namespace gsm = orv::gsm;
namespace pm = orv::pm;

int32_t API_GSM_SetPower(int32_t on) {
  const std::uint8_t command = on == 1 ? pm::command::kGsmPowerOn : pm::command::kGsmPowerOff;
  const std::int32_t rc = pm::pmu_call(command, gsm::kPowerArgument, nullptr, gsm::kPmuPauseUs);
  if (rc != API_ERR_NO_ERROR) return rc;
  if (on == 1) {
    orv::core::sleep_ms(gsm::kPowerOnSettleMs);
    return API_ERR_NO_ERROR;
  }
  // An unpowered modem says nothing: the task stops reading.
  gsm::state().modem_on.store(0);
  gsm::wake_task();
  orv::core::sleep_ms(on == 0 ? gsm::kPowerOffSettleMs : gsm::kPowerOnSettleMs);
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_SetModuleSignal(int32_t on) {
  {
    // The signal is read and switched under one holding of the PMU lock.
    pm::PmuSession session;
    std::uint8_t signal = 0;
    std::int32_t rc = session.exchange(pm::command::kGsmSignalQuery, 0, &signal, gsm::kPmuPauseUs);
    if (rc != API_ERR_NO_ERROR) return rc;
    const bool already = (signal != 0 && on == 1) || (signal == 0 && on == 0);
    if (already) return API_ERR_NO_ERROR;
    rc = session.exchange(pm::command::kGsmSignalSet, static_cast<std::uint8_t>(on & 0xFF), nullptr,
                          gsm::kPmuPauseUs);
    if (rc != API_ERR_NO_ERROR) return rc;
  }
  if (on != 0) orv::core::sleep_ms(gsm::kModuleStartMs);
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_GetPmuState(int32_t* value) {
  if (value == nullptr) return API_ERR_INVALID_PARAMETERS;
  std::uint8_t data = 0;
  const std::int32_t rc = pm::pmu_call(pm::command::kGsmState, 0, &data, gsm::kPmuPauseUs);
  if (rc != API_ERR_NO_ERROR) return rc;
  *value = data == 1 ? 1 : 0;
  return API_ERR_NO_ERROR;
}
