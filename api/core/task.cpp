/*
 * Prepares pthread attributes for SCHED_FIFO tasks step by step, reporting the first step that
 * fails, and forwards thread creation and priority changes to the sys seam. A caller runs prepare
 * and then passes get() to create_task; get() stays null until pthread_attr_init succeeds.
 */
#include "core/task.h"

#include <sched.h>

#include "platform/sys.h"

namespace orv::core {

TaskAttributes::~TaskAttributes() {
  if (initialised_) pthread_attr_destroy(&attributes_);
}

TaskAttributeStep TaskAttributes::prepare(std::size_t stack_size, int fifo_priority) {
  if (pthread_attr_init(&attributes_) != 0) return TaskAttributeStep::kInit;
  // Set right after a successful init so the destructor destroys the object even when a later step
  // fails.
  initialised_ = true;
  if (stack_size != 0 && pthread_attr_setstacksize(&attributes_, stack_size) != 0) {
    return TaskAttributeStep::kStackSize;
  }
  if (pthread_attr_setschedpolicy(&attributes_, SCHED_FIFO) != 0) return TaskAttributeStep::kPolicy;
  sched_param param{};
  if (pthread_attr_getschedparam(&attributes_, &param) != 0) {
    return TaskAttributeStep::kGetParameters;
  }
  param.sched_priority = fifo_priority;
  if (pthread_attr_setschedparam(&attributes_, &param) != 0) {
    return TaskAttributeStep::kSetParameters;
  }
  return TaskAttributeStep::kOk;
}

int create_task(const pthread_attr_t* attributes, void* (*body)(void*), void* arg,
                pthread_t* handle) {
  return sys::create_thread(handle, attributes, body, arg);
}

bool set_fifo_priority(pthread_t thread, int priority) {
  return sys::set_fifo_priority(thread, priority) == 0;
}

}  // namespace orv::core
