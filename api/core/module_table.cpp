#include "core/module_table.h"

#include <array>

#include "core/pps_device.h"
#include "orv/api_core.h"
#include "orv/api_nor.h"

namespace orv::core {

namespace {

// ---- The modules ----------------------------------------------------------------------------
// Each module started under a mask bit has its row here, in any position: the orders decide.
// An operation that takes arguments is wrapped where its row is written:
//   {+[]() -> std::int32_t { return API_Watchdog_Init(20, 1); }, "API_Watchdog_Init error\n"}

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

}  // namespace

ModuleRows module_rows() { return {kModuleRows.data(), kModuleRows.size()}; }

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
