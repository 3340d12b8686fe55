// The display backlight, switched by the PMU through the one PMU call of every module. The last
// known state is remembered because the query cannot report a failure.
#include <atomic>
#include <cstdint>

#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::display {
namespace {

constexpr std::int32_t kOn = 1;
constexpr std::int32_t kOff = 0;

std::atomic<std::int32_t> g_backlight{kOff};

}  // namespace
}  // namespace orv::display

namespace display = orv::display;
namespace pm = orv::pm;

std::int32_t API_Display_SetBacklight(std::int32_t on) {
  const bool switch_on = on == display::kOn;
  const std::uint8_t code = switch_on ? pm::command::kBacklightOn : pm::command::kBacklightOff;
  const std::int32_t rc = pm::pmu_call(code, 0);
  if (rc == API_ERR_NO_ERROR) display::g_backlight.store(switch_on ? display::kOn : display::kOff);
  return rc;
}

std::int32_t API_Display_GetBacklight(std::int32_t* on) {
  if (on == nullptr) return API_ERR_INVALID_PARAMETERS;
  std::uint8_t data = 0;
  if (pm::pmu_call(pm::command::kBacklightQuery, 0, &data) != API_ERR_NO_ERROR) {
    return API_ERR_NO_ERROR;  // the caller learns nothing new; *on keeps its value
  }
  display::g_backlight.store(data == display::kOn ? display::kOn : display::kOff);
  *on = display::g_backlight.load();
  return API_ERR_NO_ERROR;
}
