// kxpmu_sim run as the user runs it, as a process of its own: interrupted, with its standard
// descriptors closed, and with paths that try to leave its sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A directory of the test's own, TMPDIR of the program: its sandbox is made there.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    std::string templ = (fs::temp_directory_path() / "sim-test.XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~PrivateDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  bool empty() const { return fs::is_empty(path_); }
  bool holds_a_sandbox() const {
    for (const auto& entry : fs::directory_iterator(path_)) {
      if (entry.path().filename().string().rfind("vboard.", 0) == 0) return true;
    }
    return false;
  }

 private:
  std::string path_;
};

struct Launch {
  std::vector<std::string> arguments;  // after the program name
  std::string tmpdir;
  std::string directory;  // working directory; empty: the test's
  bool close_standard = false;
};

// Starts kxpmu_sim (through the emulator of a cross build); its standard output and error go to
// /dev/null unless closed.
pid_t start_sim(const Launch& launch) {
  std::vector<std::string> command;
  std::istringstream emulator(ORV_SIM_EMULATOR);
  for (std::string word; emulator >> word;) command.push_back(word);
  command.push_back(ORV_SIM_PROGRAM);
  command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setenv("TMPDIR", launch.tmpdir.c_str(), 1);
  if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  if (launch.close_standard) {
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
  } else {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// The child's wait status once it ended, or -1 when it had not by the deadline (then it is
// killed).
int wait_for(pid_t child, std::chrono::seconds deadline) {
  int status = 0;
  const bool ended = testing_support::wait_until(
      [&] { return ::waitpid(child, &status, WNOHANG) == child; }, deadline);
  if (ended) return status;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

// Interrupted by the user or the system, the program removes its sandbox (an 8 MiB flash file
// among others) and ends by the signal, so its caller sees the usual 128 + signal.
TEST(SimProcess, AnInterruptedRunRemovesItsSandboxAndEndsByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    PrivateDirectory tmp;
    // The controller's lines never come up: the loader waits seven seconds for them.
    Launch launch;
    launch.arguments = {"--usb-serial-never", ORV_SAMPLE_FIRMWARE, "/dev/ttyUSB4", "115200"};
    launch.tmpdir = tmp.path();
    const pid_t sim = start_sim(launch);
    ASSERT_TRUE(testing_support::wait_until([&] { return tmp.holds_a_sandbox(); }, 30s));
    ::kill(sim, signal);
    const int status = wait_for(sim, 30s);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
    EXPECT_TRUE(tmp.empty()) << "the sandbox is gone";
  }
}

// With standard input, output and error closed, no pty of the board may take their numbers: the
// loader's messages would fill that line until the run blocks.
TEST(SimProcess, ARunWithTheStandardDescriptorsClosedCompletes) {
  PrivateDirectory tmp;
  Launch launch;
  launch.arguments = {"--time-scale", "0", ORV_SAMPLE_FIRMWARE, "/dev/ttyUSB4", "115200"};
  launch.tmpdir = tmp.path();
  launch.close_standard = true;
  const int status = wait_for(start_sim(launch), 30s);
  ASSERT_NE(status, -1) << "the run did not end";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(tmp.empty());
}

// A port path that climbs out of the sandbox, or a relative one, stays inside it: no file of the
// machine is written, and the loader finds no terminal there.
TEST(SimProcess, APortPathCannotLeaveTheSandbox) {
  PrivateDirectory tmp;
  PrivateDirectory work;
  const std::string climbing = "/../../.." + work.path() + "/port";
  for (const std::string& port : {climbing, std::string("some-file.txt")}) {
    SCOPED_TRACE(port);
    Launch launch;
    launch.arguments = {"--time-scale", "0", ORV_SAMPLE_FIRMWARE, port, "115200"};
    launch.tmpdir = tmp.path();
    launch.directory = work.path();
    const int status = wait_for(start_sim(launch), 30s);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_TRUE(work.empty()) << "nothing was made outside the sandbox";
  }
}

}  // namespace
