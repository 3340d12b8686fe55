// The loader's single state record. One instance per run, reset at the entry, so that the
// entry can run again in the same process (the simulator and the tests do).
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>

namespace orv::loader {

struct LoaderContext {
  const char* file_path = nullptr;  // HEX firmware file; borrowed (argument vector or default)
  const char* port_path = nullptr;  // serial device of the controller; borrowed
  const char* baud_text = nullptr;  // decimal text, converted when the port is opened; borrowed
  std::int32_t port_fd = -1;        // the open port, -1 when there is none
  termios settings{};               // port settings built when the port is opened
  std::unique_ptr<char[]> image;    // the whole HEX file as read; not NUL-terminated
  std::uint32_t image_size = 0;
  std::uint32_t read_budget = 0;  // empty reads the answer being collected may still absorb
};

}  // namespace orv::loader
