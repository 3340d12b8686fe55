// The main of every test program. The device API keeps its state at module level, so each test
// case runs in a process of its own (ctest runs them so). Run whole, a test program would start
// later cases on the state an earlier one left (open descriptors, a running task, stored
// callbacks) and report failures that are not there, or hang: instead it refuses, before a
// second case starts on used state, and says how to run the cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sys.h"
#include "vboard/board.h"

namespace {

bool api_state_used() {
  return vboard::Board::boards_made() > 0 || orv::sys::installed_backend() != nullptr;
}

class OneCasePerProcess : public testing::EmptyTestEventListener {
 public:
  explicit OneCasePerProcess(std::string program) : program_(std::move(program)) {}

  void OnTestStart(const testing::TestInfo& test) override {
    if (started_++ > 0 && api_state_used()) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "\n%s: refusing to start %s.%s in this process: the device API keeps "
                   "module-level state, which an earlier case has already used.\n"
                   "Run the cases through ctest (each in a process of its own):\n"
                   "  ctest --test-dir build/<preset> -R '%s'\n"
                   "or one case at a time:\n"
                   "  %s --gtest_filter=%s.%s\n",
                   program_.c_str(), test.test_suite_name(), test.name(), test.test_suite_name(),
                   program_.c_str(), test.test_suite_name(), test.name());
      std::_Exit(2);
    }
  }

 private:
  std::string program_;
  int started_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(
      new OneCasePerProcess(argc > 0 ? argv[0] : "test"));
  return RUN_ALL_TESTS();
}
