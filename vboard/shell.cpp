/*
 * Records every command line the API runs and answers it with the handler whose prefix matches
 * longest, or with 127 when none matches.
 */
#include "vboard/shell.h"

namespace vboard {

namespace {
constexpr int kCommandNotFound = 127;
}

void Shell::on_command(const std::string& prefix, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.emplace_back(prefix, std::move(handler));
}

int Shell::run(const char* command) {
  // A null command is recorded and matched as an empty string.
  const std::string text = command ? command : "";
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(text);
    size_t best = 0;
    for (const auto& [prefix, h] : handlers_) {
      // The >= lets an equal-length prefix registered later win, and an empty prefix matches every
      // command: "ls" with handlers "" and "l" picks "l".
      if (text.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
        best = prefix.size();
        handler = h;
      }
    }
  }
  changed_.notify_all();
  // The handler runs outside the lock: it may change the board (files, presence, signals).
  return handler ? handler(text) : kCommandNotFound;
}

std::vector<std::string> Shell::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool Shell::wait_for_commands(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

}  // namespace vboard
