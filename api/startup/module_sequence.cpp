// Start-up and shut-down over the module table: each group's rows in start order, the stop
// operations in stop order.
#include <cstdio>
#include <limits>

#include "startup/module_table.h"

namespace orv::startup {

namespace {

// Calls `step` and prints its failure; the new result.
std::int32_t run_step(const StartStep& step, std::int32_t& result) {
  const std::int32_t rc = step.operation();
  if (rc != 0) {
    if (step.failure_format != nullptr) std::printf(step.failure_format, rc);
    result = rc;
  }
  return rc;
}

void start_row(const ModuleRow& row, std::int32_t& result) {
  const std::int32_t first = run_step(row.start, result);
  if (row.then.operation == nullptr) return;
  if (row.then_when == Then::kIfFirstSucceeded && first != 0) return;
  run_step(row.then, result);
}

bool selected(const ModuleRow& row, std::uint32_t mask) {
  return (mask & static_cast<std::uint32_t>(row.bit)) != 0;
}

}  // namespace

std::int32_t start_phase(ModuleRows rows, StartPhase phase, std::uint32_t mask,
                         std::int32_t result) {
  // The table is small: pick the rows in order by walking the order numbers.
  for (unsigned order = 0; order <= std::numeric_limits<std::uint8_t>::max(); ++order) {
    for (const ModuleRow& row : rows) {
      if (row.phase == phase && row.start_order == order && selected(row, mask)) {
        start_row(row, result);
      }
    }
  }
  return result;
}

void stop_modules(ModuleRows rows, std::uint32_t mask) {
  for (unsigned order = 1; order <= std::numeric_limits<std::uint8_t>::max(); ++order) {
    for (const ModuleRow& row : rows) {
      if (row.stop != nullptr && row.stop_order == order && selected(row, mask)) row.stop();
    }
  }
}

}  // namespace orv::startup
