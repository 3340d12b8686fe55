/*
 * Holds the constant table that start_phase and stop_modules walk, one row per module mask bit,
 * plus the closers that shut-down runs after the stop operations. A row gives its start group, its
 * place in the start order, one or two start steps each with a printf failure format, and an
 * optional stop operation with its place in the stop order. The walkers select rows by order
 * number, so the array position of a row has no effect. A compile-time check guards the orders and
 * bits, and two small functions expose the table and run the closers.
 */
#include "startup/module_table.h"

#include <array>

#include "board/gpio_driver.h"
#include "board/usb_serial.h"
#include "core/pps_device.h"
#include "orv/api_bluetooth.h"
#include "orv/api_buzzer.h"
#include "orv/api_core.h"
#include "orv/api_display.h"
#include "orv/api_eth.h"
#include "orv/api_extender.h"
#include "orv/api_gsm.h"
#include "orv/api_mmi.h"
#include "orv/api_mount.h"
#include "orv/api_nor.h"
#include "orv/api_pm.h"
#include "orv/api_signal.h"
#include "orv/api_usb.h"
#include "orv/api_watchdog.h"
#include "pm/pmu_link.h"

namespace orv::startup {

namespace {

// ---- The modules ----------------------------------------------------------------------------
// Each module started under a mask bit has its row here, in any position: the orders decide.

constexpr StartStep kNoStep = {nullptr, nullptr};

// Start operations that take arguments at start-up.
std::int32_t start_watchdog() { return API_Watchdog_Init(20, 1); }
// Wrappers give calls that need arguments the zero-argument ModuleOperation signature so they can
// sit in a StartStep; the argument values are fixed here at compile time.
std::int32_t start_mount() { return API_Mount_Start(0); }
std::int32_t start_usb() { return API_USB_Init(nullptr); }
// Used as the serial-USB row's second step under Then::kAlways, so it runs and can set the result
// even when API_SERIALUSB_Initialize has failed.
std::int32_t start_serial_usb_check() { return API_SERIALUSB_Init(nullptr); }
std::int32_t start_eth() { return API_ETH_Init(nullptr); }

// The element type and the count, 16 rows, are deduced from the initialisers. Rows with no stop
// operation carry stop_order::kNone (0), which stop_modules never visits because its order loop
// starts at 1.
constexpr std::array kModuleRows{
    ModuleRow{API_MODULE_MOUNT,
              StartPhase::kMount,
              start_order::kMount,
              {&start_mount, nullptr},
              kNoStep,
              Then::kAlways,
              nullptr,
              stop_order::kNone},
    ModuleRow{API_MODULE_SPI,
              StartPhase::kModules,
              start_order::kSpi,
              {&API_SPI_Initialize, "API_SPI_Initialize error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_PM_Cleanup,
              stop_order::kSpi},
    // The watchdog's failure line carries no code.
    ModuleRow{API_MODULE_WATCHDOG,
              StartPhase::kModules,
              start_order::kWatchdog,
              {&start_watchdog, "API_Watchdog_Init error\n"},
              kNoStep,
              Then::kAlways,
              nullptr,
              stop_order::kNone},
    ModuleRow{API_MODULE_SIGNAL,
              StartPhase::kModules,
              start_order::kSignal,
              {&API_Signal_Initialize, "API_Signal_Initialize error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_Signal_Cleanup,
              stop_order::kSignal},
    ModuleRow{API_MODULE_USB,
              StartPhase::kModules,
              start_order::kUsb,
              {&start_usb, "API_USB_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_USB_Cleanup,
              stop_order::kUsb},
    ModuleRow{API_MODULE_PM,
              StartPhase::kModules,
              start_order::kPm,
              {&API_PM_Initialize, "API_PM_Initialize error (%d)\n"},
              kNoStep,
              Then::kAlways,
              nullptr,
              stop_order::kNone},
    ModuleRow{API_MODULE_MMI,
              StartPhase::kModules,
              start_order::kMmi,
              {&API_MMI_Init, "API_MMI_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_MMI_Cleanup,
              stop_order::kMmi},
    ModuleRow{API_MODULE_BUZZER,
              StartPhase::kModules,
              start_order::kBuzzer,
              {&API_Buzzer_Init, "API_Buzzer_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_Buzzer_Cleanup,
              stop_order::kBuzzer},
    // The display is initialised only on a device that opened and a framebuffer that exists.
    ModuleRow{API_MODULE_DISPLAY,
              StartPhase::kModules,
              start_order::kDisplay,
              {&API_Display_Reset, "API_Display_Reset error (%d)\n"},
              {&API_Display_Initialize, "API_Display_Initialize error (%d)\n"},
              Then::kIfFirstSucceeded,
              &API_Display_Cleanup,
              stop_order::kDisplay},
    // The GSM task must exist before the module starts (API_Task_Create): without it no answer
    // is read and the start fails with 205.
    ModuleRow{API_MODULE_GSM,
              StartPhase::kModules,
              start_order::kGsm,
              {&API_GSM_Initialize, "API_GSM_Initialize error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_GSM_Cleanup,
              stop_order::kGsm},
    ModuleRow{API_MODULE_NOR,
              StartPhase::kModules,
              start_order::kNor,
              {&API_NOR_Init, "API_NOR_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_NOR_Cleanup,
              stop_order::kNor},
    ModuleRow{API_MODULE_BLUETOOTH,
              StartPhase::kLinks,
              start_order::kBluetooth,
              {&API_Bluetooth_init, "API_Bluetooth_init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_Bluetooth_Cleanup,
              stop_order::kBluetooth},
    ModuleRow{API_MODULE_POWER_EVENTS,
              StartPhase::kLinks,
              start_order::kPowerEvents,
              {&API_PM_EnablePowerEvents, "API_PM_EnablePowerEvents error (%d)\n"},
              kNoStep,
              Then::kAlways,
              nullptr,
              stop_order::kNone},
    ModuleRow{API_MODULE_EXTENDER,
              StartPhase::kLate,
              start_order::kExtender,
              {&API_Extender_Init, "API_Extender_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              &API_Extender_Cleanup,
              stop_order::kExtender},
    ModuleRow{API_MODULE_SERIALUSB,
              StartPhase::kLate,
              start_order::kSerialUsb,
              {&API_SERIALUSB_Initialize, "API_SERIALUSB_Initialize error (%d)\n"},
              {&start_serial_usb_check, "API_SERIALUSB_Init error (%d)\n"},
              Then::kAlways,
              &API_SERIALUSB_Cleanup,
              stop_order::kSerialUsb},
    ModuleRow{API_MODULE_ETH,
              StartPhase::kLate,
              start_order::kEth,
              {&start_eth, "API_ETH_Init error (%d)\n"},
              kNoStep,
              Then::kAlways,
              nullptr,
              stop_order::kNone},
};

// Compares every pair of rows once, i before j, so the cost grows with the square of the row
// count; that is acceptable because the check runs only at compile time.
constexpr bool orders_are_unique() {
  for (std::size_t i = 0; i < kModuleRows.size(); ++i) {
    for (std::size_t j = i + 1; j < kModuleRows.size(); ++j) {
      const ModuleRow& a = kModuleRows[i];
      const ModuleRow& b = kModuleRows[j];
      // A repeated bit would start two rows under one mask bit. Start orders are compared across
      // all groups, not only within one, so every start order is unique table-wide.
      if (a.bit == b.bit || a.start_order == b.start_order) return false;
      // Several rows may share kNone, so only a real stop order must be unique; checking a alone
      // is enough, because a taken order equal to b's means b's is taken too.
      if (a.stop_order != stop_order::kNone && a.stop_order == b.stop_order) return false;
    }
  }
  return true;
}
// A new row that reuses a place, for example start_order 15 already held by kMmi, stops the build
// here instead of running two modules at the same step.
static_assert(orders_are_unique(), "each module has one row and its own places in the orders");

// ---- Fixed points of other modules ----------------------------------------------------------

// Run by shut-down after every stop operation, in this order.
constexpr std::array<void (*)(), 3> kSharedClosers = {
    &pm::close_pmu_descriptor,        // the PMU descriptor
    &core::close_pps_device,          // the PPS descriptor
    &signals::close_gpio_descriptor,  // the GPIO descriptor, unless the signals' cleanup closed it
};

}  // namespace

// A non-owning view over the static array; it stays valid for the whole program, and the walkers
// take it by value.
ModuleRows module_rows() { return {kModuleRows.data(), kModuleRows.size()}; }

// Called by API_Cleanup after stop_modules. The closers take no argument and return nothing, so
// none of them can report a failure to the caller.
void close_shared_descriptors() {
  // Runs in array order: the PMU descriptor, then PPS, then GPIO last.
  for (const auto close : kSharedClosers) close();
}

}  // namespace orv::startup
