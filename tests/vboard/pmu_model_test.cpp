// The PMU model as a driver user sees it through the seam: answers, state kept by its commands,
// faults, and the breaches it counts.
#include "vboard/pmu_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/sys.h"
#include "vboard/board.h"

namespace {

using namespace std::chrono_literals;
using vboard::PmuBytes;
using vboard::PmuFault;
namespace sys = orv::sys;

// The checksum is the XOR of the other three bytes, so frame(0x88, 2) ends with 0x02 ^ 0x88 ^ 0x02
// = 0x88.
PmuBytes frame(std::uint8_t b1, std::uint8_t b2) {
  return {0x02, b1, b2, static_cast<std::uint8_t>(0x02 ^ b1 ^ b2)};
}

class PmuModelTest : public ::testing::Test {
 protected:
  // One 4-byte request is written and one 4-byte answer read, and any other transfer size fails
  // the test.
  PmuBytes ask(const PmuBytes& request) {
    EXPECT_EQ(sys::write(fd, request.data(), 4), 4);
    PmuBytes answer{};
    EXPECT_EQ(sys::read(fd, answer.data(), 4), 4);
    return answer;
  }
  PmuBytes ask(std::uint8_t command, std::uint8_t argument = 0) {
    return ask(frame(command, argument));
  }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  // Members are initialised in declaration order, so the node is added before it is opened.
  int fd = sys::open("/dev/pmu", O_RDWR);
};

TEST_F(PmuModelTest, AnswersQueriesAcknowledgesSettingsAndRejectsTheRest) {
  pmu.set_power_status(2);
  EXPECT_EQ(ask(0x88), frame(0x88, 2));
  EXPECT_EQ(ask(0xF4, 0x33), frame(0xF4, 0x33)) << "an acknowledgement echoes the argument";
  EXPECT_EQ(ask(0x10), frame(0xFF, 0x10)) << "unknown command: error echo";
  // Malformed frames get kNoAnswerFrame but are still recorded, marked not valid.
  EXPECT_EQ(ask({0x03, 0x88, 0x00, 0x8B}), pmu.kNoAnswerFrame) << "wrong start mark";
  EXPECT_EQ(ask({0x02, 0x88, 0x00, 0x00}), pmu.kNoAnswerFrame) << "wrong checksum";
  const auto frames = pmu.frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[2].valid);
  EXPECT_FALSE(frames[3].valid);
  EXPECT_FALSE(frames[4].valid);
  EXPECT_TRUE(pthread_equal(frames[0].thread, pthread_self()));
  EXPECT_LE(frames[0].at, frames[1].at);

  // A write that is not exactly 4 bytes is refused with EINVAL and counted by bad_sizes.
  EXPECT_EQ(sys::write(fd, "\x02\x88", 2), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(pmu.bad_sizes(), 1);
}

TEST_F(PmuModelTest, SettingCommandsChangeWhatTheControllerReports) {
  ask(0xE3);
  EXPECT_EQ(ask(0xE4), frame(0xE4, 1));
  ask(0xA4, 1);
  EXPECT_TRUE(pmu.gsm_power());
  EXPECT_EQ(ask(0xA6), frame(0xA6, 1));
  ask(0xA5, 1);
  EXPECT_FALSE(pmu.gsm_power());
  ask(0xA2, 1);
  EXPECT_EQ(pmu.gsm_signal(), 1);
  EXPECT_EQ(ask(0xA1), frame(0xA1, 1));
  ask(0xF4, 9);
  ask(0xF5, 200);
  ask(0xF3);
  EXPECT_EQ(pmu.buzzer_tone(), 9);
  EXPECT_EQ(pmu.buzzer_parameter(), 200);
  EXPECT_TRUE(pmu.buzzer_sounding());
  ask(0xF2);
  EXPECT_FALSE(pmu.buzzer_sounding());
  ask(0xD3);
  ask(0xD3);
  EXPECT_EQ(pmu.bluetooth_resets(), 2);
  pmu.set_event_word(0xBEEF);
  // The event word is split by command: 0x7F gives its low byte 0xEF and 0x74 its high byte 0xBE.
  EXPECT_EQ(ask(0x7F), frame(0x7F, 0xEF));
  EXPECT_EQ(ask(0x74), frame(0x74, 0xBE));
}

TEST_F(PmuModelTest, FaultsLastTheirCountAndCanAimAtOneCommand) {
  pmu.set_power_status(1);
  // The wrong-echo fault waits for 0x88 and lasts two answers, each echoing 0x89. The untargeted
  // no-answer fault takes the next request, 0x9B.
  pmu.inject_fault(PmuFault::kWrongEcho, 2, 0x88);
  pmu.inject_fault(PmuFault::kNoAnswer);
  EXPECT_EQ(ask(0x9B), pmu.kNoAnswerFrame) << "the aimed fault waits for its command";
  EXPECT_EQ(ask(0x88), frame(0x89, 1));
  EXPECT_EQ(ask(0x88), frame(0x89, 1));
  EXPECT_EQ(ask(0x88), frame(0x88, 1));

  pmu.inject_fault(PmuFault::kWrongChecksum);
  // The correct checksum 0x02 ^ 0x88 ^ 0x01 = 0x8B is sent XORed with 0x5A.
  EXPECT_EQ(ask(0x88), (PmuBytes{0x02, 0x88, 0x01, static_cast<std::uint8_t>(0x8B ^ 0x5A)}));
  // The injected answer replaces the next answer whole.
  pmu.inject_answer({1, 2, 3, 4});
  EXPECT_EQ(ask(0x88), (PmuBytes{1, 2, 3, 4}));

  pmu.inject_fault(PmuFault::kShortRead);
  ASSERT_EQ(sys::write(fd, frame(0x88, 0).data(), 4), 4);
  PmuBytes answer{};
  EXPECT_EQ(sys::read(fd, answer.data(), 4), 2);

  pmu.inject_fault(PmuFault::kFailedWrite);
  const auto before = pmu.frames().size();
  EXPECT_EQ(sys::write(fd, frame(0x88, 0).data(), 4), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(pmu.frames().size(), before) << "a refused request never reached the controller";
  EXPECT_EQ(pmu.failed_writes(), 1);
}

TEST_F(PmuModelTest, CountsTheBreachesOfAnUnguardedUser) {
  PmuBytes answer{};
  // A read with no request pending returns kNoAnswerFrame and counts as an unrequested read.
  EXPECT_EQ(sys::read(fd, answer.data(), 4), 4);
  EXPECT_EQ(answer, pmu.kNoAnswerFrame);
  EXPECT_EQ(pmu.unrequested_reads(), 1);

  ASSERT_EQ(sys::write(fd, frame(0x88, 0).data(), 4), 4);
  ASSERT_EQ(sys::write(fd, frame(0x88, 0).data(), 4), 4);
  // A second request sent before the first answer is read counts as an overrun. A read from a
  // thread other than the one that asked counts as a crossed answer.
  EXPECT_EQ(pmu.overruns(), 1);
  std::thread other([&] { sys::read(fd, answer.data(), 4); });
  other.join();
  EXPECT_EQ(pmu.crossed_answers(), 1);
}

TEST_F(PmuModelTest, AnInterruptSetsTheWordBeforeCallingTheHook) {
  std::uint8_t low_at_hook = 0;
  // The hook reads the low byte while it runs and already sees 0x34, so the word is set before the
  // hook is called.
  pmu.set_interrupt_hook([&] { low_at_hook = pmu.value(0x7F); });
  pmu.raise_interrupt(0x1234);
  EXPECT_EQ(low_at_hook, 0x34);
  EXPECT_EQ(pmu.value(0x74), 0x12);
}

TEST_F(PmuModelTest, WaitingForFramesEndsAtTheDeadline) {
  // With no frames, the wait gives false after 10ms. Once a sender asks, it gives true well within
  // 5s.
  EXPECT_FALSE(pmu.wait_for_frames(1, 10ms));
  std::thread sender([&] { ask(0x88); });
  EXPECT_TRUE(pmu.wait_for_frames(1, 5s));
  sender.join();
}

}  // namespace
