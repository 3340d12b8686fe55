/*
 * Builds the loader's board in member order: core devices, peripherals, PMU, display and the
 * Bluetooth model with its reset wired to the PMU. It then either passes an external port through
 * or adds the controller's serial line with its model.
 */
#include "vboard/loader_board.h"

#include <utility>

namespace vboard {

namespace {
constexpr int kBluetoothPort = 3;  // "bt_iface"
}  // namespace

LoaderBoard::LoaderBoard() : LoaderBoard(Options{}) {}

LoaderBoard::LoaderBoard(Options options)
    : board_(options.board),
      core_(add_core_devices(board_)),
      peripherals_(std::make_unique<Peripherals>(board_, options.peripherals)),
      pmu_(board_.add_device<PmuModel>("/dev/pmu")),
      display_(board_.add_device<DisplayModel>("/dev/display")),
      bluetooth_(std::make_unique<BtModuleModel>(*core_.ports[kBluetoothPort], board_.time())) {
  bluetooth_->wire_reset(pmu_);
  if (!options.external_port.empty()) {
    // With an external port no line or model is made, so controller() and controller_line() return
    // null.
    board_.add_passthrough(options.external_port);
    return;
  }
  line_ = &board_.add_serial_line(kControllerPort);
  controller_ = std::make_unique<KxPmuController>(*line_, std::move(options.controller));
}

void LoaderBoard::use_real_file(const std::string& path) {
  if (!path.empty()) board_.add_read_only_passthrough(path);
}

}  // namespace vboard
