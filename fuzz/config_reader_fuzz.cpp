// Fuzz target of the device configuration reader: any bytes, any length. The reader must stay
// inside the data (the sanitizer sees every byte past it), and whatever it takes must leave each
// row with a terminated path that is either built in or a value of at most 29 graphic
// characters, and its name untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/device_config_parser.h"
#include "core/device_table.h"

namespace {

namespace core = orv::core;

bool is_graph(char c) { return c > 0x20 && c < 0x7F; }

bool acceptable_value(const char* path) {
  const std::size_t length = strnlen(path, core::kDevicePathSize);
  if (length > core::kConfigTokenMax) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!is_graph(path[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const core::DeviceTable& built_in = core::built_in_device_table();
  core::DeviceTable table = built_in;
  core::apply_device_config(data, size, table);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (std::memcmp(table[i].name, built_in[i].name, core::kDeviceNameSize) != 0) std::abort();
    if (std::strcmp(table[i].path, built_in[i].path) != 0 && !acceptable_value(table[i].path)) {
      std::abort();
    }
  }
  return 0;
}
