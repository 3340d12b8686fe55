// Whether a thread of this process is running or blocked, as the kernel sees it. The board
// uses it to let a reader task finish handling what it read before board time goes on.
#pragma once

#include <sys/types.h>

namespace vboard {

enum class ThreadState {
  // On a processor, ready to run, or in a short uninterruptible wait inside its work (a page
  // fault, the memory map's lock while a buffer grows): it will go on by itself.
  kRunning,
  kBlocked,  // waiting for something: a read, a poll, a lock, a sleep
  kGone,     // no such thread (any more)
};

// The calling thread's kernel id. Async-signal-safe.
pid_t current_thread_id();

// Reads /proc/self/task/<tid>/stat. Uses only open, read and close (no allocation).
ThreadState thread_state(pid_t tid);

}  // namespace vboard
