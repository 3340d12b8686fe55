// The device table: the logical devices of the board (the serial ports first, by port number,
// then the board's own character devices) with the path and device number of each. Paths can be
// overridden from "/etc/orv_api.cfg"; the serial port layer opens its ports through this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::core {

inline constexpr std::size_t kDeviceNameSize = 64;
inline constexpr std::size_t kDevicePathSize = 64;

struct DeviceDescriptor {
  std::int32_t index;  // serial-port number 0 to 10, -1 for the other devices
  char name[kDeviceNameSize];
  char path[kDevicePathSize];
  std::int32_t major;
  std::int32_t minor;
};

inline constexpr std::size_t kDeviceCount = 18;
using DeviceTable = std::array<DeviceDescriptor, kDeviceCount>;

// The table as built in.
const DeviceTable& built_in_device_table();

// The table in force: module-level, for the whole process. Changed only by start-up (the
// configuration file) and reset_device_descriptors, before the modules use it.
DeviceTable& device_table();

// The path of row `row` (for rows 0 to 10 the serial port of that number), or nullptr past the
// table's end.
const char* device_path(std::size_t row);

// Reads "/etc/orv_api.cfg" into the table; false when the file could not be opened.
bool read_device_config();
// Writes the table to "/etc/orv_api.cfg": 1, or 0 when the file could not be created.
std::int32_t write_device_config();
// Creates, as character devices, the nodes of the rows whose path does not exist; prints a line
// for each one that cannot be made. Returns 1.
std::int32_t make_device_descriptors();
// Restores every row's built-in path, writes the file and makes the nodes. Returns 0.
std::int32_t reset_device_descriptors();

}  // namespace orv::core
