// The loader's command line: `kxpmu_loader [file [com_port baudrate]]` or `kxpmu_loader -v`.
#pragma once

#include "loader/loader_context.h"

namespace orv::loader {

enum class ArgumentsOutcome {
  kProceed,  // file, port and baud text are set; the run goes on
  kShown,    // the version or the usage was printed; the run ends with status 1
};

// Fills `file_path`, `port_path` and `baud_text` from the argument vector (defaults
// "./kxpmu_fw.hex", "/dev/ttyUSB4", "115200"), or prints the version ("-v" in any case as the
// only argument) or the usage (two arguments, or more than three).
ArgumentsOutcome parse_arguments(LoaderContext& context, int argc, char* argv[]);

}  // namespace orv::loader
