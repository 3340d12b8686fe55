// The Bluetooth task: the only reader of the module's port.
#pragma once

#include <condition_variable>
#include <mutex>

namespace orv::bluetooth {

inline constexpr int kTaskPriority = 20;

// Start-up waits until the task has looked at the port once, so that the module's first answer
// always finds its reader there.
struct TaskStart {
  std::mutex mutex;
  std::condition_variable changed;
  bool looked = false;
  void wait();
};

// The task's body, for core::create_task, with its TaskStart as argument. It runs until
// `stopping` is set and it is woken.
void* bluetooth_task(void* start);

}  // namespace orv::bluetooth
