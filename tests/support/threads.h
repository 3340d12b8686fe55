// The threads of this process as the kernel sees them, for tests that must know that another
// thread has reached a blocking wait (a lock, a semaphore, a poll) before they go on.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace testing_support {

// The calling thread's kernel id.
inline pid_t thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The kernel ids of this process's threads now.
inline std::set<pid_t> thread_ids() {
  std::set<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    out.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
  }
  return out;
}

// Whether thread `tid` of this process is blocked in a wait (state S in its stat line).
inline bool thread_blocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

}  // namespace testing_support
