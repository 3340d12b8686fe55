/*
 * Simulates the board's three data-mount check scripts through shell command handlers. configure()
 * records a check and creates or removes the script file. Each run writes its answer into the file
 * named after '>' in the command. The mutex guards the per-script check and run count, and files
 * are written outside it.
 */
#include "vboard/mount_scripts.h"

#include <stdexcept>

#include "platform/sys.h"
#include "vboard/board.h"

namespace vboard {

MountScripts::MountScripts(Board& board) : board_(board) {
  for (const char* path : {kInternalCheck, kUsbCheck, kFlashfsCheck}) {
    configure(path, MountCheck{});
    board_.shell().on_command(path, [this, p = std::string(path)](const std::string& command) {
      return run(p, command);
    });
  }
  for (const char* prefix : {"losetup ", "mount "}) {
    // losetup and mount commands report success and have no other effect.
    board_.shell().on_command(prefix, [](const std::string&) { return 0; });
  }
}

MountScripts::Script& MountScripts::script(const std::string& path) {
  if (path == kInternalCheck) return internal_;
  if (path == kUsbCheck) return usb_;
  if (path == kFlashfsCheck) return flashfs_;
  throw std::invalid_argument("vboard: no mount script " + path);
}

void MountScripts::configure(const std::string& path, MountCheck check) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script(path).check = check;
  }
  if (check.script_present) {
    board_.write_file(path, "#!/bin/sh\n# reports 1 when the partition is mounted\n");
  } else {
    // unlink is reached through Board's orv::sys::Backend base.
    orv::sys::Backend& seam = board_;
    seam.unlink(path.c_str());
  }
}

int MountScripts::runs(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The const_cast only reaches the non-const lookup; runs is read and not changed.
  return const_cast<MountScripts*>(this)->script(path).runs;
}

int MountScripts::run(const std::string& path, const std::string& command) {
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Script& s = script(path);
    // When the script is absent, the shell's not-found status is returned and the run is not
    // counted.
    if (!s.check.script_present) return 127;
    const int run_index = s.runs++;
    // With negative_runs 2, runs 0 and 1 answer negatively and run 2 onward answers '1'. kNever
    // keeps every answer negative.
    const bool mounted =
        s.check.negative_runs != MountCheck::kNever && run_index >= s.check.negative_runs;
    answer = mounted ? "1\n" : (s.check.empty_answer ? "" : "0\n");
  }
  const auto redirect = command.find('>');
  if (redirect == std::string::npos) return 0;
  std::string target = command.substr(redirect + 1);
  // Leading spaces after '>' are dropped, so "x.sh > /tmp/r" writes /tmp/r. Without a '>', the run
  // still counts but its answer is discarded.
  target.erase(0, target.find_first_not_of(' '));
  board_.write_file(target, answer);
  return 0;
}

}  // namespace vboard
