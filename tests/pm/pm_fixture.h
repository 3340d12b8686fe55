// A virtual board with the PMU on "/dev/pmu", and the PM module started on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "pm/pm_events.h"
#include "pm/pmu_link.h"
#include "vboard/board.h"
#include "vboard/pmu_model.h"

namespace pm_test {

class PmuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The board's interrupt line: until the GPIO driver's signal path exists, the PMU's
    // interrupt wakes the PM task directly, as the GPIO event handler will.
    pmu.set_interrupt_hook([] { orv::pm::pm_signal_event(); });
    testing::internal::CaptureStdout();
    ASSERT_EQ(API_PM_Initialize(), API_ERR_NO_ERROR);
    start_output = testing::internal::GetCapturedStdout();
  }

  // The PM task outlives the test: once the descriptor is closed (which waits for an exchange
  // in progress) it can no longer reach the board that is about to go.
  void TearDown() override { orv::pm::close_pmu_descriptor(); }

  // The frames sent since the start-up, as bytes.
  std::vector<vboard::PmuBytes> sent() const { return pmu.frame_bytes(); }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  std::string start_output;
};

inline vboard::PmuBytes request(std::uint8_t command, std::uint8_t argument) {
  return {0x02, command, argument, static_cast<std::uint8_t>(0x02 ^ command ^ argument)};
}

}  // namespace pm_test
