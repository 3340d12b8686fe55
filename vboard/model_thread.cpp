/*
 * Runs a model body on its own thread and hands it an eventfd that stop() makes readable before
 * joining. The thread is started while SIGUSR2 and SIGIO are blocked, so it inherits that mask.
 */
#include "vboard/model_thread.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vboard {

void with_api_signals_blocked(const std::function<void()>& fn) {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGIO);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  fn();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ModelThread::ModelThread(std::function<void(int)> body)
    : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // stop_fd_ is declared before thread_, so the eventfd exists before the body can read it.
  with_api_signals_blocked(
      [&] { thread_ = std::thread([this, b = std::move(body)] { b(stop_fd_); }); });
}

ModelThread::~ModelThread() {
  stop();
  ::close(stop_fd_);
}

void ModelThread::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // Writing the counter value 1 makes the eventfd readable. The joinable check above limits this
  // to one write.
  ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
  (void)ignored;
  thread_.join();
}

}  // namespace vboard
