// The devices the API core reaches on every board: the NOR parameter partition, the PPS device
// and the eleven serial ports of the device table, as they are on a board fresh from the factory
// (flash erased, every line present). Module models join their own devices in their turn.
#pragma once

#include <array>

#include "vboard/board.h"
#include "vboard/nor_flash.h"
#include "vboard/pps_device.h"
#include "vboard/serial_line.h"

namespace vboard {

inline constexpr int kSerialPortCount = 11;

struct CoreDevices {
  NorFlash& nor;
  PpsDevice& pps;
  std::array<SerialLine*, kSerialPortCount> ports;  // by serial-port number, 0 to 10
};

// "/dev/mtd3", "/dev/pps", "/dev/ttyS0".."/dev/ttyS5" (ports 0 to 5) and "/dev/ttyUSB0"..
// "/dev/ttyUSB4" (ports 6 to 10), and the USB-serial presence path "/sys/class/tty/ttyUSB4"
// (absent).
CoreDevices add_core_devices(Board& board);

}  // namespace vboard
