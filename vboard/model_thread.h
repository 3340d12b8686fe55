// A thread that serves a model (a module on a serial line, a delayed board event). It runs with
// SIGUSR2 and SIGIO blocked, so that the API's handlers run on the API's own threads, and it is
// stopped and joined when the object goes.
#pragma once

#include <functional>
#include <thread>

namespace vboard {

class ModelThread {
 public:
  // `body` receives a descriptor that becomes readable when the thread must stop: poll it
  // together with whatever the model waits on.
  explicit ModelThread(std::function<void(int stop_fd)> body);
  ~ModelThread();
  ModelThread(const ModelThread&) = delete;
  ModelThread& operator=(const ModelThread&) = delete;

  void stop();  // idempotent; joins

 private:
  int stop_fd_;
  std::thread thread_;
};

// Runs `fn` with SIGUSR2 and SIGIO blocked in the calling thread, restoring the mask after.
// Threads started inside inherit the blocked mask.
void with_api_signals_blocked(const std::function<void()>& fn);

}  // namespace vboard
