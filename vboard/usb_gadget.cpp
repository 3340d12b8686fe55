/*
 * Models the shell commands that load and unload USB gadget modules. The constructor registers
 * three handlers with the board's shell, and each one reduces its command to a module name for
 * insmod or rmmod. Those two methods change the set of loaded names under the mutex and return a
 * shell exit status. Loading or removing g_serial also makes the serial device node appear or
 * vanish.
 */
#include "vboard/usb_gadget.h"

#include <sys/stat.h>

#include "vboard/board.h"

namespace vboard {

namespace {

constexpr const char* kGadgetDir = "insmod /lib/modules/2.6.19/kernel/drivers/usb/gadget/";
constexpr const char* kSerialDevice = "/dev/ttygserial";
constexpr int kShellFailure = 1;

// "g_serial" from ".../g_serial.ko"; the text after the last '/' without ".ko".
std::string module_of(const std::string& path) {
  // With no '/' in the text, rfind gives npos and npos + 1 wraps to 0, so the whole text is kept;
  // "x/g_serial.ko" gives "g_serial".
  std::string name = path.substr(path.rfind('/') + 1);
  const auto ko = name.rfind(".ko");
  return ko == std::string::npos ? name : name.substr(0, ko);
}

}  // namespace

UsbGadget::UsbGadget(Board& board) : board_(board) {
  // The serial device exists from the start but is absent until g_serial is loaded.
  board_.add_presence(kSerialDevice, S_IFCHR, false);
  board_.shell().on_command(kGadgetDir, [this](const std::string& command) {
    return insmod(module_of(command.substr(std::string(kGadgetDir).size())));
  });
  board_.shell().on_command("modprobe g_file_storage",
                            [this](const std::string&) { return insmod("g_file_storage"); });
  board_.shell().on_command(
      "rmmod ", [this](const std::string& command) { return rmmod(command.substr(6)); });
}

std::set<std::string> UsbGadget::loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

int UsbGadget::insmod(const std::string& module) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The device controller serves one gadget: a second one finds it busy.
  if (!loaded_.empty()) return kShellFailure;
  // Loading the same module twice also fails, since the set is then not empty.
  loaded_.insert(module);
  if (module == "g_serial") board_.set_present(kSerialDevice, true);
  return 0;
}

int UsbGadget::rmmod(const std::string& module) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removing a module that is not loaded fails without touching the device.
  if (loaded_.erase(module) == 0) return kShellFailure;
  if (module == "g_serial") board_.set_present(kSerialDevice, false);
  return 0;
}

}  // namespace vboard
