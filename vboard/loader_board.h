// The virtual board the firmware loader runs on: every device the device API reaches (NOR,
// PPS, serial ports, PMU, extender, GPIO, pushbuttons, watchdog, display, USB presence, shell),
// the Bluetooth module on "bt_iface" (reset through the PMU), and the controller's USB serial
// line with the KX_PMU controller model behind it; or, for an
// external port, that path left to the outside (a pty served by another program, a real USB
// serial adapter) while the rest stays virtual.
//
// As on the board, the controller's USB serial lines are not there until the ECP is powered
// through the extender, and come up a moment later.
#pragma once

#include <memory>
#include <string>

#include "vboard/board.h"
#include "vboard/bt_module_model.h"
#include "vboard/core_devices.h"
#include "vboard/display_model.h"
#include "vboard/kxpmu_controller.h"
#include "vboard/peripherals.h"
#include "vboard/pmu_model.h"

namespace vboard {

class LoaderBoard {
 public:
  static constexpr const char* kControllerPort = "/dev/ttyUSB4";

  struct Options {
    Board::Options board;
    KxPmuController::Options controller;
    PeripheralOptions peripherals;
    // Non-empty: this port path is opened as it is, outside the sandbox, with no model behind it.
    std::string external_port;
  };

  LoaderBoard();
  explicit LoaderBoard(Options options);
  LoaderBoard(const LoaderBoard&) = delete;
  LoaderBoard& operator=(const LoaderBoard&) = delete;

  Board& board() { return board_; }
  CoreDevices& core() { return core_; }
  Peripherals& peripherals() { return *peripherals_; }
  PmuModel& pmu() { return pmu_; }
  DisplayModel& display() { return display_; }
  BtModuleModel& bluetooth() { return *bluetooth_; }
  const BtModuleModel& bluetooth() const { return *bluetooth_; }
  // The controller model and its line; nullptr with an external port.
  KxPmuController* controller() { return controller_.get(); }
  SerialLine* controller_line() { return line_; }

  // A firmware file given on the loader's command line is read where it is, by the name given;
  // it would otherwise be looked for in the sandbox. Read only: whatever the API writes under
  // that name (a file named "/var/orv.pid") still lands in the sandbox.
  void use_real_file(const std::string& path);

 private:
  Board board_;
  CoreDevices core_;
  std::unique_ptr<Peripherals> peripherals_;
  PmuModel& pmu_;
  DisplayModel& display_;
  std::unique_ptr<BtModuleModel> bluetooth_;  // after the board: goes first
  SerialLine* line_ = nullptr;
  std::unique_ptr<KxPmuController> controller_;  // after the board: goes first
};

}  // namespace vboard
