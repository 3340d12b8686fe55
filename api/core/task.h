// Creation of the API's real-time tasks. Every task runs under SCHED_FIFO; the priority request
// goes through the system seam, so the virtual board records it instead of applying it.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace orv::core {

// The step of attribute preparation that failed, in the order the steps run.
enum class TaskAttributeStep { kOk, kInit, kStackSize, kPolicy, kGetParameters, kSetParameters };

// Thread attributes for a real-time task: an optional stack size and SCHED_FIFO at a priority.
// Destroys the attribute object (once initialised) when it goes.
class TaskAttributes {
 public:
  TaskAttributes() = default;
  ~TaskAttributes();
  TaskAttributes(const TaskAttributes&) = delete;
  TaskAttributes& operator=(const TaskAttributes&) = delete;

  // stack_size 0 keeps the system default. Returns the first step that failed, or kOk.
  TaskAttributeStep prepare(std::size_t stack_size, int fifo_priority);
  const pthread_attr_t* get() const { return initialised_ ? &attributes_ : nullptr; }

 private:
  pthread_attr_t attributes_{};
  bool initialised_ = false;
};

// Creates a thread running body(arg) through the system seam; `attributes` may be null for the
// defaults. Returns 0 or the error number of the failed creation.
int create_task(const pthread_attr_t* attributes, void* (*body)(void*), void* arg,
                pthread_t* handle);

// Asks for SCHED_FIFO at `priority` for `thread`; true when granted.
bool set_fifo_priority(pthread_t thread, int priority);

}  // namespace orv::core
