/*
 * Sets the file, port and speed text from the argument count: defaults first, replaced by the
 * given arguments, or, for "-v" or a wrong count, the version or usage is printed and the caller
 * told to stop.
 */
#include "loader/arguments.h"

#include <strings.h>

#include "loader/loader_log.h"

namespace orv::loader {

namespace {

constexpr char kDefaultFile[] = "./kxpmu_fw.hex";
constexpr char kDefaultPort[] = "/dev/ttyUSB4";
constexpr char kDefaultBaud[] = "115200";
constexpr char kVersionOption[] = "-v";
constexpr char kVersionText[] = "0.02\r\n";
constexpr char kUsage[] =
    "Syntax:  kxpmu_loader [Options] file com_port baudrate\n\n"
    "Example: kxpmu_loader kxpmu_fw.hex /dev/ttyUSB4 115200\n\n"
    "Options: -v           Print the version and exit\n";
constexpr char kTooMany[] = "Too many arguments\n";

}  // namespace

ArgumentsOutcome parse_arguments(LoaderContext& context, int argc, char* argv[]) {
  // An empty vector (argc 0) counts as no arguments, so argv[1] is never read.
  const int count = argc > 0 ? argc - 1 : 0;
  context.file_path = kDefaultFile;
  context.port_path = kDefaultPort;
  context.baud_text = kDefaultBaud;
  switch (count) {
    case 0:
      return ArgumentsOutcome::kProceed;
    case 1:
      // Compared case-blind, so "-V" prints the version too; any other single word is taken as the
      // file.
      if (strcasecmp(argv[1], kVersionOption) == 0) {
        loader_print("%s", kVersionText);
        return ArgumentsOutcome::kShown;
      }
      context.file_path = argv[1];
      return ArgumentsOutcome::kProceed;
    case 3:
      context.file_path = argv[1];
      context.port_path = argv[2];
      context.baud_text = argv[3];
      return ArgumentsOutcome::kProceed;
    // Two arguments give a port without a speed, so only the usage is shown.
    case 2:
      loader_print("%s", kUsage);
      return ArgumentsOutcome::kShown;
    default:
      // Leaving the fields unset would run the board steps with no file, port or speed.
      loader_print("%s%s", kTooMany, kUsage);
      return ArgumentsOutcome::kShown;
  }
}

}  // namespace orv::loader
