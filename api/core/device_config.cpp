// The configuration file of the device table: read at start-up, written from the table when
// it is missing.
#include <fcntl.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/device_config_parser.h"
#include "core/device_table.h"
#include "platform/sys.h"

namespace orv::core {

namespace {

constexpr const char* kConfigPath = "/etc/orv_api.cfg";
// Only the start of the file is read, in one read.
constexpr std::size_t kReadLimit = 1024;
constexpr mode_t kConfigMode = 0777;

}  // namespace

bool read_device_config() {
  const int fd = sys::open(kConfigPath, O_RDONLY);
  if (fd < 0) return false;
  std::array<unsigned char, kReadLimit> buffer{};
  const ssize_t n = sys::read(fd, buffer.data(), buffer.size());
  sys::close(fd);
  if (n > 0) apply_device_config(buffer.data(), static_cast<std::size_t>(n), device_table());
  return true;
}

std::int32_t write_device_config() {
  const int fd = sys::open(kConfigPath, O_CREAT | O_WRONLY | O_TRUNC, kConfigMode);
  if (fd < 0) return 0;
  for (const DeviceDescriptor& row : device_table()) {
    // One line per row, the form the reader takes back: name = "path"
    std::string line;
    line.reserve(kDeviceNameSize + kDevicePathSize + 8);
    line.append(row.name).append(" = \"").append(row.path).append("\"\n");
    sys::write(fd, line.data(), line.size());
  }
  sys::close(fd);
  return 1;
}

}  // namespace orv::core
