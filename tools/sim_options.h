// kxpmu_sim's command line: its own options, then the loader's arguments unchanged.
#pragma once

#include <string>
#include <vector>

#include "vboard/loader_board.h"

namespace orv::sim {

struct SimOptions {
  vboard::LoaderBoard::Options board;
  bool external_port = false;     // the loader's port is opened as it is, with no model behind it
  bool extender_missing = false;  // no "/dev/extender" on the board
  bool ecp_pin_input = false;     // port A pin 5 stays an input
  bool help = false;
  std::vector<std::string> loader_arguments;  // after the program name
};

// Parses `argv` (program name first). Returns false with `error` set on a bad option.
bool parse_sim_options(int argc, char* argv[], SimOptions& options, std::string& error);

extern const char kSimUsage[];

// The file and the port the loader will use for these arguments (its defaults otherwise);
// empty when the arguments do not make it run (version, usage).
std::string loader_file_argument(const std::vector<std::string>& arguments);
std::string loader_port_argument(const std::vector<std::string>& arguments);
std::string loader_baud_argument(const std::vector<std::string>& arguments);

}  // namespace orv::sim
