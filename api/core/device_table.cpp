/*
 * Holds the built-in device table as a constant, plus a process-wide copy whose paths the
 * configuration file may override. Rows 0 to 10 are the serial ports, each at its own port number,
 * followed by the board devices with index -1.
 */
#include "core/device_table.h"

#include <cstring>

namespace orv::core {

namespace {

// The serial lines share the terminal drivers' majors; the board's own drivers share 143.
constexpr std::int32_t kSerialMajor = 4;
// ttyS0 to ttyS5 take minors 64 to 69. make_device_descriptors encodes ttyS2 as 4 * 256 + 66 =
// 1090.
constexpr std::int32_t kSerialMinorBase = 64;
constexpr std::int32_t kUsbSerialMajor = 188;
constexpr std::int32_t kBoardMajor = 143;
constexpr std::int32_t kNotAPort = -1;

constexpr DeviceDescriptor row(std::int32_t index, const char* name, const char* path,
                               std::int32_t major, std::int32_t minor) {
  DeviceDescriptor d{index, {}, {}, major, minor};
  // At most size - 1 characters are copied, and the zero-filled {} keeps the terminator, so a
  // longer string is cut short but stays terminated.
  for (std::size_t i = 0; name[i] != '\0' && i + 1 < kDeviceNameSize; ++i) d.name[i] = name[i];
  for (std::size_t i = 0; path[i] != '\0' && i + 1 < kDevicePathSize; ++i) d.path[i] = path[i];
  return d;
}

constexpr DeviceTable kBuiltIn = {
    row(0, "debug_iface", "/dev/ttyS0", kSerialMajor, kSerialMinorBase + 0),
    row(1, "gsm_iface", "/dev/ttyS1", kSerialMajor, kSerialMinorBase + 1),
    row(2, "gnss_iface", "/dev/ttyS2", kSerialMajor, kSerialMinorBase + 2),
    row(3, "bt_iface", "/dev/ttyS3", kSerialMajor, kSerialMinorBase + 3),
    row(4, "uhf_transmitter_iface", "/dev/ttyS4", kSerialMajor, kSerialMinorBase + 4),
    row(5, "uhf_receiver_iface", "/dev/ttyS5", kSerialMajor, kSerialMinorBase + 5),
    row(6, "ttyUSB0", "/dev/ttyUSB0", kUsbSerialMajor, 0),
    row(7, "ttyUSB1", "/dev/ttyUSB1", kUsbSerialMajor, 1),
    row(8, "ttyUSB2", "/dev/ttyUSB2", kUsbSerialMajor, 2),
    row(9, "ttyUSB3", "/dev/ttyUSB3", kUsbSerialMajor, 3),
    row(10, "ttyUSB4", "/dev/ttyUSB4", kUsbSerialMajor, 4),
    row(kNotAPort, "pushbuttons", "/dev/pushbuttons", kBoardMajor, 0),
    row(kNotAPort, "gpio", "/dev/gpio", kBoardMajor, 1),
    row(kNotAPort, "display", "/dev/display", kBoardMajor, 2),
    row(kNotAPort, "rtc", "/dev/rtc", kBoardMajor, 3),
    row(kNotAPort, "pmu", "/dev/pmu", kBoardMajor, 4),
    row(kNotAPort, "pps", "/dev/pps", kBoardMajor, 5),
    row(kNotAPort, "extender", "/dev/extender", kBoardMajor, 6),
};

// A copy, so that overriding paths never changes kBuiltIn and a reset can restore them.
DeviceTable g_table = kBuiltIn;

}  // namespace

const DeviceTable& built_in_device_table() { return kBuiltIn; }

DeviceTable& device_table() { return g_table; }

const char* device_path(std::size_t row_number) {
  // Any row number from 18 upward gives nullptr.
  return row_number < g_table.size() ? g_table[row_number].path : nullptr;
}

std::int32_t reset_device_descriptors() {
  // Every row gets its built-in path back, so that no device is left without one.
  for (std::size_t i = 0; i < g_table.size(); ++i) {
    // Only paths are restored, all 64 bytes of each row. The results of writing the file and
    // making the nodes are ignored, and 0 is returned whatever they do.
    std::memcpy(g_table[i].path, kBuiltIn[i].path, kDevicePathSize);
  }
  write_device_config();
  make_device_descriptors();
  return 0;
}

}  // namespace orv::core
