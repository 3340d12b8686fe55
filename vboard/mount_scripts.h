// The board's data-mount scripts and the commands around them. Each check script writes its
// answer into the result file named by the command's redirection: '1' once the partition is
// mounted, '0' before. A test chooses per check whether the script exists, how many runs answer
// negatively first (or whether it never answers '1'), and whether the answer is an empty file.
#pragma once

#include <mutex>
#include <string>

namespace vboard {

class Board;

struct MountCheck {
  static constexpr int kNever = -1;
  bool script_present = true;
  int negative_runs = 0;      // runs answering '0' before the first '1'; kNever: always '0'
  bool empty_answer = false;  // the negative answers are empty files rather than '0'
};

class MountScripts {
 public:
  static constexpr const char* kInternalCheck = "/usr/local/bin/data_mounted_script1.sh";
  static constexpr const char* kUsbCheck = "/usr/local/bin/usb_data_mounted_script1.sh";
  static constexpr const char* kFlashfsCheck = "/usr/local/bin/data_mounted_script.sh";

  explicit MountScripts(Board& board);

  // Configures the script at `path` (one of the three above).
  void configure(const std::string& path, MountCheck check);
  int runs(const std::string& path) const;

 private:
  struct Script {
    MountCheck check;
    int runs = 0;
  };
  Script& script(const std::string& path);
  int run(const std::string& path, const std::string& command);

  Board& board_;
  mutable std::mutex mutex_;
  Script internal_, usb_, flashfs_;
};

}  // namespace vboard
