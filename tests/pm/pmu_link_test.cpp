// The four-byte PMU link: frames, answer checks in their order, the spacing of requests, and
// the descriptor's life.
#include "pm/pmu_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/pm_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::pmu_request;
using vboard::PmuBytes;
using vboard::PmuFault;
using vboard::PmuModel;
namespace pm = orv::pm;

class PmuLink : public testing_support::PmFixture {};

// One answer check: arrange shapes the next answer, then a request with command is received
// against expected_echo.
struct AnswerCase {
  const char* name;
  std::function<void(PmuModel&)> arrange;
  std::uint8_t command;
  std::uint8_t expected_echo;
  std::int32_t code;
};

// A well-formed answer: start mark 0x02, echo, data, and the XOR of those three.
PmuBytes answer(std::uint8_t echo, std::uint8_t data) {
  return {0x02, echo, data, static_cast<std::uint8_t>(0x02 ^ echo ^ data)};
}

// The checksum is checked first: the last case's echo 0x11 is wrong too, but its checksum byte
// 0x00 differs from 0x02 ^ 0x11 ^ 0x00 = 0x13, and the checksum code wins. The no-answer frame
// fails even with kPmuAnyEcho; echo 0xFF with data not 0xFF means an unknown command unless 0xFF
// was expected; kPmuAnyEcho accepts a wrong echo.
TEST_F(PmuLink, AnswerChecksInTheirOrder) {
  const std::vector<AnswerCase> cases = {
      {"well-formed answer", [](PmuModel&) {}, 0x88, 0x88, API_ERR_NO_ERROR},
      {"wrong checksum, right echo", [](PmuModel& m) { m.inject_fault(PmuFault::kWrongChecksum); },
       0x88, 0x88, API_ERR_SPI_CHECKSUM},
      {"no-answer frame 02 FF FF 02", [](PmuModel& m) { m.inject_fault(PmuFault::kNoAnswer); },
       0x88, 0x88, API_ERR_SPI_TRANSMISSION},
      {"no-answer frame even with the wildcard",
       [](PmuModel& m) { m.inject_fault(PmuFault::kNoAnswer); }, 0x88, pm::kPmuAnyEcho,
       API_ERR_SPI_TRANSMISSION},
      {"error echo FF with data not FF (unknown command)", [](PmuModel&) {}, 0x10, 0x10,
       API_ERR_PMU_INVALID_COMMAND},
      {"echo FF with data not FF, FF expected",
       [](PmuModel& m) { m.inject_answer(answer(0xFF, 0x05)); }, 0x88, 0xFF, API_ERR_NO_ERROR},
      {"wrong echo", [](PmuModel& m) { m.inject_fault(PmuFault::kWrongEcho); }, 0x88, 0x88,
       API_ERR_PMU_INVALID_COMMAND},
      {"wrong echo, wildcard expected", [](PmuModel& m) { m.inject_fault(PmuFault::kWrongEcho); },
       0x88, pm::kPmuAnyEcho, API_ERR_NO_ERROR},
      {"wrong echo with a wrong checksum",
       [](PmuModel& m) {
         m.inject_answer({0x02, 0x11, 0x00, 0x00});
       },
       0x88, 0x88, API_ERR_SPI_CHECKSUM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(pmu);
    // Send and receive are separate calls here, so the guard is held across both in each
    // iteration.
    pm::PmuLockGuard lock;
    ASSERT_EQ(pm::pmu_send(pm::pmu_descriptor(), c.command, 0), API_ERR_NO_ERROR);
    std::uint8_t response[4] = {};
    EXPECT_EQ(pm::pmu_receive(pm::pmu_descriptor(), response, c.expected_echo), c.code);
  }
  // Each read here followed its own send, so the model must count no overruns and no unrequested
  // reads.
  EXPECT_EQ(pmu.overruns(), 0);
  EXPECT_EQ(pmu.unrequested_reads(), 0);
}

TEST_F(PmuLink, AShortReadFailsWithoutLookingAtTheBytes) {
  pmu.set_power_status(2);
  pmu.inject_fault(PmuFault::kShortRead);
  pm::PmuLockGuard lock;
  ASSERT_EQ(pm::pmu_send(pm::pmu_descriptor(), 0x88, 0), API_ERR_NO_ERROR);
  // The buffer already holds what a full read would have given: only the count can reject it.
  std::uint8_t response[4] = {0x02, 0x88, 0x02, 0x88};
  // 0x02 ^ 0x88 ^ 0x02 is 0x88, so these bytes would pass every check on content.
  EXPECT_EQ(pm::pmu_receive(pm::pmu_descriptor(), response, 0x88), API_ERR_SPI_READ);
}

TEST_F(PmuLink, AFailedSendSkipsTheReceive) {
  pmu.inject_fault(PmuFault::kFailedWrite);
  // A failed write returns at once: no read is made and the model records no frame.
  EXPECT_EQ(pm::pmu_call(0xFD, 0), API_ERR_SPI_WRITE);
  EXPECT_EQ(pmu.failed_writes(), 1);
  EXPECT_EQ(pmu.reads(), 0);
  EXPECT_TRUE(sent().empty());
  // The lock was released: the next exchange goes through.
  EXPECT_EQ(pm::pmu_call(0xFD, 0), API_ERR_NO_ERROR);
  // Only the second, successful exchange reached the model's FD command.
  EXPECT_EQ(pmu.command_fd_count(), 1);
}

// The checksum is the XOR of start mark, command and argument: 0x02 ^ 0xF5 ^ 0xA7 = 0x50, and 0x02
// ^ 0x02 ^ 0x02 = 0x02.
TEST_F(PmuLink, TheRequestFrameIsStartMarkCommandArgumentAndXor) {
  for (const auto& [command, argument] : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
           {0xF4, 0x00}, {0xF5, 0xA7}, {0x92, 0x01}, {0x02, 0x02}}) {
    pm::pmu_call(command, argument);
  }
  EXPECT_EQ(sent(), (std::vector<PmuBytes>{{0x02, 0xF4, 0x00, 0xF6},
                                           {0x02, 0xF5, 0xA7, 0x50},
                                           {0x02, 0x92, 0x01, 0x91},
                                           {0x02, 0x02, 0x02, 0x02}}));
  // The argument reaches the model: 0xA7 from the 0xF5 request.
  EXPECT_EQ(pmu.buzzer_parameter(), 0xA7);
}

// Each request waits 20 ms first, even when the requests come from one multi-command query
// with short pauses between its frames.
TEST_F(PmuLink, EveryRequestIsPrecededByTwentyMilliseconds) {
  board.time().clear_sleeps();
  float level = 0;
  float voltage = 0;
  ASSERT_EQ(API_PM_GetBatteryLevel(0, &level, &voltage), API_ERR_NO_ERROR);
  float celsius = 0;
  ASSERT_EQ(API_PM_GetTemperature(&celsius), API_ERR_NO_ERROR);

  const auto frames = pmu.frames();
  const auto sleeps = board.time().sleeps();
  // Three frames for battery 0 and two for the temperature.
  ASSERT_EQ(frames.size(), 5u);
  std::size_t next_sleep = 0;
  // next_sleep carries over between frames, so each sleep is matched once and a 1 us pause after
  // the previous frame is passed over for the later 20 ms wait.
  for (const auto& frame : frames) {
    // The last sleep that began before this frame arrived.
    const vboard::SleepRecord* before = nullptr;
    while (next_sleep < sleeps.size() && sleeps[next_sleep].at <= frame.at) {
      before = &sleeps[next_sleep++];
    }
    ASSERT_NE(before, nullptr) << "frame " << int{frame.bytes[1]};
    EXPECT_EQ(before->nanoseconds, 20000000LL) << "frame " << int{frame.bytes[1]};
  }
}

// ---- The descriptor before the open and after the close --------------------------------

// A backend that serves "/dev/pmu" on descriptor 0 from a PMU model and counts every call made
// on a descriptor, so a test sees both the accepted descriptor 0 and the absence of calls.
class DescriptorZeroBackend final : public orv::sys::Backend {
 public:
  // Answers reads and writes on descriptor 0.
  PmuModel pmu;
  // Counts every call that takes a descriptor, whatever its result; calls that take a path are not
  // counted.
  std::atomic<int> descriptor_calls{0};
  std::atomic<int> closes_of_zero{0};

  // Gives descriptor 0 for /dev/pmu, a value the link must treat as open.
  int open(const char* path, int, mode_t) override {
    if (std::strcmp(path, "/dev/pmu") != 0) return errno = ENOENT, -1;
    return 0;
  }
  int close(int fd) override {
    ++descriptor_calls;
    if (fd == 0) ++closes_of_zero;
    return 0;
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    ++descriptor_calls;
    return fd == 0 ? pmu.on_read(fd, buf, n) : (errno = EBADF, -1);
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    ++descriptor_calls;
    return fd == 0 ? pmu.on_write(fd, buf, n) : (errno = EBADF, -1);
  }
  // Not needed by the link, but counted so a stray call still shows.
  off_t lseek(int, off_t, int) override { return ++descriptor_calls, -1; }
  int ioctl(int, unsigned long, void*) override { return ++descriptor_calls, -1; }
  int poll(struct pollfd*, nfds_t, int) override { return ++descriptor_calls, -1; }
  int stat(const char*, struct ::stat*) override { return errno = ENOENT, -1; }
  int mknod(const char*, mode_t, dev_t) override { return errno = EPERM, -1; }
  int unlink(const char*) override { return errno = ENOENT, -1; }
  int system(const char*) override { return 127; }
  // Returns at once, so the link's pauses take no time.
  int nanosleep(const struct timespec*, struct timespec*) override { return 0; }
  int tcgetattr(int, struct termios*) override { return ++descriptor_calls, -1; }
  int tcsetattr(int, int, const struct termios*) override { return ++descriptor_calls, -1; }
  int tcflush(int, int) override { return ++descriptor_calls, -1; }
  int set_fifo_priority(pthread_t, int) override { return 0; }
};

class PmuDescriptor : public ::testing::Test {
 protected:
  // Installed for the fixture's life so the PM code's system calls reach this backend, and removed
  // in the destructor.
  PmuDescriptor() { orv::sys::install_backend(&backend); }
  ~PmuDescriptor() override { orv::sys::install_backend(nullptr); }

  // Every way of reaching the PMU, each expected to fail as the link is not open.
  void expect_no_exchange() {
    // Both before the open and after the close the descriptor reads as kPmuNotOpen.
    EXPECT_EQ(pm::pmu_descriptor(), pm::kPmuNotOpen);
    EXPECT_EQ(pm::pmu_call(0xFD, 0), API_ERR_SPI_WRITE);
    std::uint8_t response[4] = {};
    // A receive on the unopened descriptor fails as a read error.
    EXPECT_EQ(pm::pmu_receive(pm::pmu_descriptor(), response, 0xFD), API_ERR_SPI_READ);
    std::int32_t status = -1;
    // Public operations fail at the write and leave their outputs untouched.
    EXPECT_EQ(API_PM_GetPowerStatus(&status), API_ERR_SPI_WRITE);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(API_PM_EnablePowerEvents(), API_ERR_SPI_WRITE);
    EXPECT_EQ(backend.descriptor_calls.load(), 0) << "no call may reach any descriptor";
  }

  DescriptorZeroBackend backend;
};

TEST_F(PmuDescriptor, BeforeTheOpenNoExchangeTouchesAnyDescriptor) { expect_no_exchange(); }

// Descriptor 0 is valid: a command goes through on it, and Cleanup plus two closes close it
// exactly once.
TEST_F(PmuDescriptor, DescriptorZeroIsAValidPmuAndIsClosedOnceAtShutDown) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(API_PM_Initialize(), API_ERR_NO_ERROR);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pm::pmu_descriptor(), 0);
  EXPECT_EQ(API_PM_CommandFD(), API_ERR_NO_ERROR);
  EXPECT_EQ(backend.pmu.command_fd_count(), 1);

  EXPECT_EQ(API_PM_Cleanup(), API_ERR_NO_ERROR);
  pm::close_pmu_descriptor();
  pm::close_pmu_descriptor();  // nothing left to close
  EXPECT_EQ(backend.closes_of_zero.load(), 1);

  // Reset so only calls made after the close are counted.
  backend.descriptor_calls = 0;
  expect_no_exchange();
}

// A missing device fails the start-up before the PM task is made: no output, no priority request,
// no descriptor.
TEST(PmuStartUp, AMissingDeviceFailsWithNothingStarted) {
  vboard::Board board;
  board.add_device<PmuModel>("/dev/pmu");
  board.set_device_missing("/dev/pmu", true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_PM_Initialize(), API_ERR_PMU_OPEN);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(board.time().priority_requests().empty());
  EXPECT_EQ(pm::pmu_descriptor(), pm::kPmuNotOpen);
}

// The fixture opened /dev/pmu once. A second start-up opens it again yet open_count stays 1, so
// the old descriptor was closed; no output and one priority request show the task was kept.
TEST_F(PmuLink, AReopenReplacesTheDescriptorWithoutLeakingIt) {
  ASSERT_EQ(board.open_count("/dev/pmu"), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_PM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the running task is kept";
  EXPECT_EQ(board.open_count("/dev/pmu"), 1);
  EXPECT_EQ(board.time().priority_requests().size(), 1u);
  EXPECT_EQ(API_PM_CommandFD(), API_ERR_NO_ERROR);

  API_PM_Cleanup();
  pm::close_pmu_descriptor();
  EXPECT_EQ(board.open_count("/dev/pmu"), 0);
  // After the close CommandFD fails at the write, so the one frame sent is from the earlier
  // CommandFD.
  EXPECT_EQ(API_PM_CommandFD(), API_ERR_SPI_WRITE);
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
