// The USB device port's gadget drivers as the shell loads them: one gadget at a time on the
// port; the serial gadget brings up the board-side serial device "/dev/ttygserial".
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace vboard {

class Board;

class UsbGadget {
 public:
  explicit UsbGadget(Board& board);
  std::set<std::string> loaded() const;  // module names, e.g. "g_serial"

 private:
  int insmod(const std::string& module);
  int rmmod(const std::string& module);

  Board& board_;
  mutable std::mutex mutex_;
  std::set<std::string> loaded_;
};

}  // namespace vboard
