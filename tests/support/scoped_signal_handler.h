// Installs a plain handler for a signal, without SA_RESTART so that the signal really
// interrupts a blocking call, and puts the previous action back when it goes.
#pragma once

#include <signal.h>

namespace testing_support {

class ScopedSignalHandler {
 public:
  ScopedSignalHandler(int signal_number, void (*handler)(int)) : signal_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &previous_);
  }
  ~ScopedSignalHandler() { sigaction(signal_, &previous_, nullptr); }
  ScopedSignalHandler(const ScopedSignalHandler&) = delete;
  ScopedSignalHandler& operator=(const ScopedSignalHandler&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

}  // namespace testing_support
