#include "tools/sim_options.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace orv::sim {

namespace {

constexpr char kDefaultFile[] = "./kxpmu_fw.hex";
constexpr char kDefaultPort[] = "/dev/ttyUSB4";
constexpr char kDefaultBaud[] = "115200";

bool parse_number(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && value >= 0.0;
}

bool parse_count(const char* text, std::size_t& value) {
  double number = 0.0;
  if (!parse_number(text, number) || number < 1.0) return false;
  value = static_cast<std::size_t>(number);
  return static_cast<double>(value) == number;
}

bool is_version_option(const std::string& argument) {
  return strcasecmp(argument.c_str(), "-v") == 0;
}

}  // namespace

const char kSimUsage[] =
    "Usage: kxpmu_sim [options] [file [com_port baudrate]] | [-v]\n"
    "Runs kxpmu_loader on a virtual board whose KX_PMU controller model serves /dev/ttyUSB4,\n"
    "then prints what the controller saw. Exit status: the loader's.\n"
    "\n"
    "Options (before the loader's arguments; -- ends them):\n"
    "  --latency-ms MS      the controller answers MS milliseconds after a line (default 0)\n"
    "  --line-speed         each byte costs 10 bit times at the line's baud rate, both ways\n"
    "  --silent             the controller answers nothing\n"
    "  --silent-records     the controller answers its identity query only\n"
    "  --reject-record N    record N (1 = first after the programming request) gets \"XREJ\"\n"
    "  --drop-answer N      record N is programmed but not answered\n"
    "  --hang-up N          the line hangs up when record N arrives\n"
    "  --flash-size BYTES   the controller's flash size (default 524288, from 0x08000000)\n"
    "  --time-scale X       board sleeps last X times as long (default 1)\n"
    "  --extender-missing   the board has no I/O extender: the ECP cannot be powered\n"
    "  --ecp-pin-input      port A pin 5 of the extender is strapped as an input\n"
    "  --usb-serial-never   the controller's USB serial lines never come up\n"
    "  --usb-serial-delay-ms MS  board time from ECP power to the USB serial lines (default 300)\n"
    "  --keep-sandbox       keep the board's sandbox directory and print its path\n"
    "  --external-port      open the loader's port as it is (another program's pty, a real\n"
    "                       adapter), with no controller model; the rest of the board is virtual\n"
    "  --help               this text\n";

bool parse_sim_options(int argc, char* argv[], SimOptions& options, std::string& error) {
  options.board.board.time_scale = 1.0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    }
    if (option.rfind("--", 0) != 0) break;
    auto& controller = options.board.controller;
    const bool takes_value = option == "--latency-ms" || option == "--reject-record" ||
                             option == "--drop-answer" || option == "--hang-up" ||
                             option == "--flash-size" || option == "--time-scale" ||
                             option == "--usb-serial-delay-ms";
    if (takes_value && i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    const char* value = takes_value ? argv[++i] : nullptr;
    double number = 0.0;
    bool ok = true;
    if (option == "--latency-ms") {
      ok = parse_number(value, number);
      controller.latency = std::chrono::microseconds(static_cast<long long>(number * 1000.0));
    } else if (option == "--line-speed") {
      controller.emulate_line_speed = true;
    } else if (option == "--silent") {
      controller.silence = vboard::KxPmuController::Silence::kAll;
    } else if (option == "--silent-records") {
      controller.silence = vboard::KxPmuController::Silence::kAfterIdentity;
    } else if (option == "--reject-record") {
      ok = parse_count(value, controller.reject_record);
    } else if (option == "--drop-answer") {
      ok = parse_count(value, controller.drop_answer_record);
    } else if (option == "--hang-up") {
      ok = parse_count(value, controller.hang_up_record);
    } else if (option == "--flash-size") {
      std::size_t size = 0;
      ok = parse_count(value, size) && size <= UINT32_MAX;
      controller.flash_size = static_cast<std::uint32_t>(size);
    } else if (option == "--time-scale") {
      ok = parse_number(value, number);
      options.board.board.time_scale = number;
    } else if (option == "--extender-missing") {
      options.extender_missing = true;
    } else if (option == "--ecp-pin-input") {
      options.ecp_pin_input = true;
    } else if (option == "--usb-serial-never") {
      options.board.peripherals.usb_serial_follows_ecp = false;
    } else if (option == "--usb-serial-delay-ms") {
      ok = parse_number(value, number);
      options.board.peripherals.usb_serial_delay =
          std::chrono::milliseconds(static_cast<long long>(number));
    } else if (option == "--keep-sandbox") {
      options.board.board.keep_sandbox = true;
    } else if (option == "--external-port") {
      options.external_port = true;
    } else if (option == "--help") {
      options.help = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
    if (!ok) {
      error = "bad value for " + option + ": " + value;
      return false;
    }
  }
  options.loader_arguments.assign(argv + i, argv + argc);
  return true;
}

std::string loader_file_argument(const std::vector<std::string>& arguments) {
  switch (arguments.size()) {
    case 0:
      return kDefaultFile;
    case 1:
      return is_version_option(arguments[0]) ? "" : arguments[0];
    case 3:
      return arguments[0];
    default:
      return "";
  }
}

std::string loader_port_argument(const std::vector<std::string>& arguments) {
  switch (arguments.size()) {
    case 0:
      return kDefaultPort;
    case 1:
      return is_version_option(arguments[0]) ? "" : kDefaultPort;
    case 3:
      return arguments[1];
    default:
      return "";
  }
}

std::string loader_baud_argument(const std::vector<std::string>& arguments) {
  if (arguments.size() == 3) return arguments[2];
  return loader_port_argument(arguments).empty() ? "" : kDefaultBaud;
}

}  // namespace orv::sim
