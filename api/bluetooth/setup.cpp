// The module's set-up at start-up, and its hard reset through the PMU.
#include <array>
#include <string_view>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth/commands.h"
#include "orv/api_errors.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::bluetooth {

namespace {

constexpr std::int32_t kAnswerSeconds = 10;
constexpr std::string_view kReady = "READY.";
constexpr std::string_view kInfo = "INFO";
// Sent one after the other without awaiting anything: the module answers none of them.
constexpr std::array<std::string_view, 3> kSettings = {
    "SET CONTROL ECHO 5", "SET BT PAGEMODE 3 2000 1", "SET BT ROLE 0 f 7d00"};
constexpr std::string_view kReset = "RESET";

std::int32_t await_ready() {
  return wait_for_answer(kReady, kAnswerSeconds) == API_ERR_NO_ERROR ? API_ERR_NO_ERROR
                                                                     : API_ERR_BT_NOT_READY;
}

std::int32_t run_setup(CommandSession& session) {
  if (const std::int32_t rc = session.send(kInfo); rc != API_ERR_NO_ERROR) return rc;
  if (const std::int32_t rc = await_ready(); rc != API_ERR_NO_ERROR) return rc;
  for (const std::string_view line : kSettings) {
    if (const std::int32_t rc = session.send(line); rc != API_ERR_NO_ERROR) return rc;
  }
  // Each send cleared the answers: the wait sees only what the module says after its reset.
  if (const std::int32_t rc = session.send(kReset); rc != API_ERR_NO_ERROR) return rc;
  forget_link();
  return await_ready();
}

}  // namespace

std::int32_t setup_module() {
  CommandSession session;
  const std::int32_t rc = run_setup(session);
  return session.finish(rc);
}

std::int32_t reset_module_via_pmu() {
  const std::int32_t rc = pm::pmu_call(pm::command::kBluetoothReset, 0);
  if (rc == API_ERR_NO_ERROR) forget_link();
  return rc;
}

}  // namespace orv::bluetooth
