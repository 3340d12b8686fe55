// The fixture of every test that talks to the PMU: a virtual board with the PMU model on
// "/dev/pmu" and the PM module started on it (its task running, its start-up output kept), and
// the PMU descriptor closed again at the end.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "pm/pm_events.h"
#include "pm/pmu_link.h"
#include "support/threads.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/pmu_model.h"

namespace testing_support {

class PmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The board's interrupt line: until the GPIO driver's signal path exists, the PMU's
    // interrupt wakes the PM task directly, as the GPIO event handler will.
    pmu.set_interrupt_hook([] { orv::pm::pm_signal_event(); });
    const std::set<pid_t> before = thread_ids();
    testing::internal::CaptureStdout();
    ASSERT_EQ(API_PM_Initialize(), API_ERR_NO_ERROR);
    start_output = testing::internal::GetCapturedStdout();
    for (const pid_t tid : thread_ids()) {
      if (before.count(tid) == 0) pm_task_tid = tid;
    }
  }

  // The PM task outlives the test: once the descriptor is closed (which waits for an exchange
  // in progress) it can no longer reach the board that is about to go.
  void TearDown() override { orv::pm::close_pmu_descriptor(); }

  // Waits until the PM task is blocked again, which after its last exchange can only be its wait
  // for the next interrupt. False at the deadline.
  bool wait_until_pm_task_waits() const {
    // Once every request has been read back, the task has nothing left that blocks but that wait.
    return testing_support::wait_until([this] {
      return static_cast<std::size_t>(pmu.reads()) >= pmu.frames().size() &&
             thread_blocked(pm_task_tid);
    });
  }

  // The frames sent since the start-up, as bytes.
  std::vector<vboard::PmuBytes> sent() const { return pmu.frame_bytes(); }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  std::string start_output;
  pid_t pm_task_tid = 0;
};

// The request frame of `command` with `argument`, as the PMU model records it.
inline vboard::PmuBytes pmu_request(std::uint8_t command, std::uint8_t argument) {
  return {0x02, command, argument, static_cast<std::uint8_t>(0x02 ^ command ^ argument)};
}

}  // namespace testing_support
