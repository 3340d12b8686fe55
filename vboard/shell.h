// The board's shell as the API sees it through system(): every command is recorded; the ones a
// model knows (gadget modules, mount scripts) are emulated by handlers, the rest do nothing and
// report 127 as a shell does for a command it cannot find. Nothing is ever run for real.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vboard {

class Shell {
 public:
  using Handler = std::function<int(const std::string& command)>;

  // Commands that start with `prefix` go to `handler` (the longest matching prefix wins).
  void on_command(const std::string& prefix, Handler handler);

  int run(const char* command);

  std::vector<std::string> commands() const;
  // Waits until at least `count` commands were run; false at the deadline.
  bool wait_for_commands(size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> commands_;
  std::vector<std::pair<std::string, Handler>> handlers_;
};

}  // namespace vboard
