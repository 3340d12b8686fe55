#include "vboard/thread_state.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vboard {

pid_t current_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

ThreadState thread_state(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", static_cast<long>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ThreadState::kGone;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return ThreadState::kGone;
  text[n] = '\0';
  // "tid (name) S ...": the name may hold blanks and parentheses, so the state is the first
  // field after the last ')'.
  const char* close_paren = std::strrchr(text, ')');
  if (close_paren == nullptr || close_paren[1] != ' ') return ThreadState::kGone;
  const char state = close_paren[2];
  if (state == 'Z' || state == 'X' || state == 'x') return ThreadState::kGone;
  return state == 'R' || state == 'D' ? ThreadState::kRunning : ThreadState::kBlocked;
}

}  // namespace vboard
