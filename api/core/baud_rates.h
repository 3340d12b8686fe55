// The terminal speed codes the board's serial ports know, with their baud numbers: one table for
// the serial port layer, the USB serial lines and the loader, each of which accepts its own range
// of it.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>

namespace orv::core {

struct BaudRate {
  std::int32_t baud;
  speed_t code;
};

inline constexpr std::array<BaudRate, 15> kBaudRates = {{{1200, B1200},
                                                         {1800, B1800},
                                                         {2400, B2400},
                                                         {4800, B4800},
                                                         {9600, B9600},
                                                         {19200, B19200},
                                                         {38400, B38400},
                                                         {57600, B57600},
                                                         {115200, B115200},
                                                         {230400, B230400},
                                                         {460800, B460800},
                                                         {500000, B500000},
                                                         {576000, B576000},
                                                         {921600, B921600},
                                                         {1152000, B1152000}}};

// The entry of a baud number, or nullptr.
constexpr const BaudRate* find_baud(std::int64_t baud) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) return &rate;
  }
  return nullptr;
}

// The entry of a speed code, or nullptr.
constexpr const BaudRate* find_speed_code(speed_t code) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.code == code) return &rate;
  }
  return nullptr;
}

}  // namespace orv::core
