#include "vboard/core_devices.h"

#include <sys/stat.h>

#include <string>

namespace vboard {

namespace {

constexpr const char* kNorPath = "/dev/mtd3";
constexpr const char* kPpsPath = "/dev/pps";
constexpr std::array<const char*, kSerialPortCount> kPortPaths = {
    "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",   "/dev/ttyS4",  "/dev/ttyS5",
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4"};

}  // namespace

CoreDevices add_core_devices(Board& board) {
  // The flash's backing file sits where the node would be; the path itself belongs to the model.
  board.write_file(kNorPath, "");
  auto& nor = board.add_device<NorFlash>(kNorPath, board.sandbox_path(kNorPath));
  auto& pps = board.add_device<PpsDevice>(kPpsPath);
  std::array<SerialLine*, kSerialPortCount> ports{};
  for (size_t i = 0; i < ports.size(); ++i) ports[i] = &board.add_serial_line(kPortPaths[i]);
  board.add_presence("/sys/class/tty/ttyUSB4", S_IFDIR, false);
  return CoreDevices{nor, pps, ports};
}

}  // namespace vboard
