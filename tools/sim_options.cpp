/*
 * Parses kxpmu_sim's command line. Leading arguments that start with "--" set fields of SimOptions
 * and of the board, controller and peripheral options inside it. Numeric values are checked
 * against a Range before they are stored. Parsing stops at "--" or at the first argument without
 * that prefix, and everything from there on is kept, unchanged, as the loader's arguments. The
 * loader_*_argument functions then work out which file, port and baud those arguments give. Zero
 * arguments give the defaults, one gives a file (or "-v"), and three give file, port and baud. Any
 * other count gives empty strings.
 */
#include "tools/sim_options.h"

#include <strings.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orv::sim {

namespace {

// Used when the loader gets no arguments. The port and baud are also used when only a file is
// given.
constexpr char kDefaultFile[] = "./kxpmu_fw.hex";
constexpr char kDefaultPort[] = "/dev/ttyUSB4";
constexpr char kDefaultBaud[] = "115200";

// The range each numeric option takes, and how it reads in an error message. Wider values
// would overflow the board's clocks and counters, or ask for more than a run can use.
struct Range {
  double lowest;
  double highest;
  bool whole;  // an integer
  const char* text;
};
// Not whole, so fractional milliseconds pass. They become microseconds through llround(number *
// 1000), so 1.5 gives 1500 µs.
constexpr Range kMilliseconds{0, 3600000, false, "0 to 3600000 milliseconds"};
constexpr Range kTimeScale{0, 100, false, "a factor of 0 to 100"};
constexpr Range kRecordNumber{1, 100000000, true, "a record number, 1 to 100000000"};
// 64 << 20 is 67108864, the figure in the text.
constexpr Range kFlashSize{1, 64 << 20, true, "1 to 67108864 bytes"};

// The number in `text` when it is one of `range`, finite and whole where it must be.
bool parse_in_range(const char* text, const Range& range, double& value) {
  // Returns false when `end` equals `text` (no number at all), when characters trail the number
  // ("10ms"), and for infinity or NaN. A whole range also rejects fractions, so "2.5" fails as a
  // record number.
  char* end = nullptr;
  value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value)) return false;
  if (value < range.lowest || value > range.highest) return false;
  return !range.whole || value == std::floor(value);
}

bool is_version_option(const std::string& argument) {
  // strcasecmp, so "-V" counts as the version option too.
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
    "  --record-latency-ms MS  and MS more after a record (a controller slow to program)\n"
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
  // Set before the loop, so a run without --time-scale scales board sleeps by 1, as the usage text
  // says.
  options.board.board.time_scale = 1.0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      // The "--" itself is consumed. Every later argument goes to the loader, even ones starting
      // with "--".
      ++i;
      break;
    }
    // A file, a port or "-v" ends the options and is left for the loader.
    if (option.rfind("--", 0) != 0) break;
    auto& controller = options.board.controller;
    const Range* range = nullptr;
    if (option == "--latency-ms" || option == "--record-latency-ms" ||
        option == "--usb-serial-delay-ms") {
      range = &kMilliseconds;
    } else if (option == "--reject-record" || option == "--drop-answer" || option == "--hang-up") {
      range = &kRecordNumber;
    } else if (option == "--flash-size") {
      range = &kFlashSize;
    } else if (option == "--time-scale") {
      range = &kTimeScale;
    }
    // A valued option in last place has nothing to read.
    if (range != nullptr && i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    // `++i` consumes the value, so the loop's own `++i` moves past it.
    const char* value = range != nullptr ? argv[++i] : nullptr;
    double number = 0.0;
    if (range != nullptr && !parse_in_range(value, *range, number)) {
      error = "bad value for " + option + ": " + value + " (" + range->text + ")";
      return false;
    }
    // Computed for every option, including ones without a value, where `number` stays 0. Only the
    // branch that matches uses them, and the ranges bound `number` so that both conversions keep
    // it.
    const auto count = static_cast<std::size_t>(number);
    const auto microseconds = std::chrono::microseconds(std::llround(number * 1000.0));
    if (option == "--latency-ms") {
      controller.latency = microseconds;
    } else if (option == "--record-latency-ms") {
      controller.record_latency = microseconds;
    } else if (option == "--line-speed") {
      controller.emulate_line_speed = true;
    } else if (option == "--silent") {
      controller.silence = vboard::KxPmuController::Silence::kAll;
    } else if (option == "--silent-records") {
      controller.silence = vboard::KxPmuController::Silence::kAfterIdentity;
    } else if (option == "--reject-record") {
      controller.reject_record = count;
    } else if (option == "--drop-answer") {
      controller.drop_answer_record = count;
    } else if (option == "--hang-up") {
      controller.hang_up_record = count;
    } else if (option == "--flash-size") {
      // The flash range tops out at 67108864, which fits 32 bits.
      controller.flash_size = static_cast<std::uint32_t>(count);
    } else if (option == "--time-scale") {
      options.board.board.time_scale = number;
    } else if (option == "--extender-missing") {
      options.extender_missing = true;
    } else if (option == "--ecp-pin-input") {
      options.ecp_pin_input = true;
    } else if (option == "--usb-serial-never") {
      options.board.peripherals.usb_serial_follows_ecp = false;
    } else if (option == "--usb-serial-delay-ms") {
      // The conversion truncates, so 0.9 ms (900 µs) gives 0 ms.
      options.board.peripherals.usb_serial_delay =
          std::chrono::duration_cast<std::chrono::milliseconds>(microseconds);
    } else if (option == "--keep-sandbox") {
      options.board.board.keep_sandbox = true;
    } else if (option == "--external-port") {
      options.external_port = true;
    } else if (option == "--help") {
      options.help = true;
    } else {
      // An unrecognised "--" argument is an error; it is not passed to the loader.
      error = "unknown option " + option;
      return false;
    }
  }
  // May be empty, which means the loader runs with its defaults.
  options.loader_arguments.assign(argv + i, argv + argc);
  return true;
}

// ["fw.hex"] gives "fw.hex", ["-V"] gives "", and two or four arguments give "".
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
      // One argument that is not the version option is the file, so the port stays the default.
      return is_version_option(arguments[0]) ? "" : kDefaultPort;
    case 3:
      return arguments[1];
    default:
      return "";
  }
}

std::string loader_baud_argument(const std::vector<std::string>& arguments) {
  // Three arguments give the third one. Otherwise the default baud is returned only when a port
  // would be used, so two arguments give "".
  if (arguments.size() == 3) return arguments[2];
  return loader_port_argument(arguments).empty() ? "" : kDefaultBaud;
}

}  // namespace orv::sim
