#include "core/device_config_parser.h"

#include <cstring>

namespace orv::core {

namespace {

constexpr unsigned char kQuote = '"';
constexpr unsigned char kEquals = '=';

// The C locale's classes, whatever locale the application chose.
constexpr bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_graph(unsigned char c) { return c > 0x20 && c < 0x7F; }

struct Token {
  const unsigned char* data;
  std::size_t length;
};

void assign(DeviceTable& table, Token key, Token value) {
  for (DeviceDescriptor& row : table) {
    if (std::strlen(row.name) != key.length || std::memcmp(row.name, key.data, key.length) != 0) {
      continue;
    }
    std::memcpy(row.path, value.data, value.length);
    row.path[value.length] = '\0';
    return;
  }
}

}  // namespace

static_assert(kConfigTokenMax < kDevicePathSize, "a value must fit a path");

void apply_device_config(const unsigned char* data, std::size_t size, DeviceTable& table) {
  std::size_t p = 0;
  while (p < size) {
    while (p < size && !is_alnum(data[p])) ++p;
    if (p == size) return;

    const Token key{data + p, 0};
    while (p < size && is_graph(data[p]) && data[p] != kEquals) ++p;
    const std::size_t key_length = static_cast<std::size_t>(data + p - key.data);

    while (p < size && data[p] != kQuote) ++p;
    if (p == size) return;  // cut off before its opening quote
    ++p;

    const unsigned char* run = data + p;
    while (p < size && is_graph(data[p])) ++p;
    const auto run_length = static_cast<std::size_t>(data + p - run);
    // The data ending inside the value leaves it without its closing quote: a cut-off entry.
    const bool cut_off = p == size && (run_length == 0 || data[p - 1] != kQuote);
    // The run's last character is the closing quote of a well-formed entry.
    const std::size_t value_length = run_length == 0 ? 0 : run_length - 1;
    if (p < size) ++p;

    if (cut_off || key_length > kConfigTokenMax || value_length > kConfigTokenMax) continue;
    assign(table, Token{key.data, key_length}, Token{run, value_length});
  }
}

}  // namespace orv::core
