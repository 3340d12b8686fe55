#include "core/module_table.h"

#include <array>
#include <cstdio>
#include <limits>

#include "core/pps_device.h"
#include "orv/api_core.h"
#include "orv/api_nor.h"

namespace orv::core {

namespace {

// ---- The modules ----------------------------------------------------------------------------
// Each module started under a mask bit has its row here, in any position: the orders decide.

constexpr std::array kModuleRows{
    ModuleRow{API_MODULE_NOR,
              StartPhase::kModules,
              start_order::kNor,
              {&API_NOR_Init, "API_NOR_Init error (%d)\n"},
              {nullptr, nullptr},
              Then::kAlways,
              &API_NOR_Cleanup,
              stop_order::kNor},
};

constexpr bool orders_are_unique() {
  for (std::size_t i = 0; i < kModuleRows.size(); ++i) {
    for (std::size_t j = i + 1; j < kModuleRows.size(); ++j) {
      const ModuleRow& a = kModuleRows[i];
      const ModuleRow& b = kModuleRows[j];
      if (a.bit == b.bit || a.start_order == b.start_order) return false;
      if (a.stop_order != stop_order::kNone && a.stop_order == b.stop_order) return false;
    }
  }
  return true;
}
static_assert(orders_are_unique(), "each module has one row and its own places in the orders");

// ---- Fixed points of other modules ----------------------------------------------------------

// Stand-in for a closer whose module has not landed: nothing is open.
void nothing_to_close() {}

// Run by shut-down after every stop operation, in this order.
constexpr std::array<void (*)(), 3> kSharedClosers = {
    &nothing_to_close,  // the PMU descriptor: the PM module's close_pmu_descriptor
    &close_pps_device,  // the PPS descriptor
    &nothing_to_close,  // the GPIO descriptor: the signals module's closer
};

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

ModuleRows module_rows() { return {kModuleRows.data(), kModuleRows.size()}; }

std::int32_t start_phase(StartPhase phase, std::uint32_t mask, std::int32_t result) {
  // The table is small: pick the rows in order by walking the order numbers.
  for (unsigned order = 0; order <= std::numeric_limits<std::uint8_t>::max(); ++order) {
    for (const ModuleRow& row : kModuleRows) {
      if (row.phase == phase && row.start_order == order && selected(row, mask)) {
        start_row(row, result);
      }
    }
  }
  return result;
}

void stop_modules(std::uint32_t mask) {
  for (unsigned order = 1; order <= std::numeric_limits<std::uint8_t>::max(); ++order) {
    for (const ModuleRow& row : kModuleRows) {
      if (row.stop != nullptr && row.stop_order == order && selected(row, mask)) row.stop();
    }
  }
}

std::int32_t usb_initialize() {
  return 0;  // the USB module's API_USB_Initialize goes here
}

void mark_five_port_serial() {
  // the USB module's five_port_serial = 1 goes here
}

void close_shared_descriptors() {
  for (const auto close : kSharedClosers) close();
}

}  // namespace orv::core
