// The fixture of the GSM module's tests: a virtual board with the PMU model on "/dev/pmu" (its
// descriptor open, as the PM module leaves it) and the modem model on "/dev/ttyS1", the GSM
// task created once. A failing test prints the modem's transcript.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "pm/pmu_link.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/gsm_modem.h"
#include "vboard/pmu_model.h"

namespace gsm_test {

using namespace std::chrono_literals;
using vboard::GsmModem;

inline constexpr std::int32_t kTaskPriority = 30;

class GsmTest : public ::testing::Test {
 protected:
  GsmTest() { orv::pm::open_pmu_descriptor(); }

  void TearDown() override {
    API_GSM_Cleanup();
    orv::pm::close_pmu_descriptor();
    if (HasFailure()) std::cout << modem.engine().transcript();
  }

  static void create_task() {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(API_Task_Create(API_TASK_GSM, kTaskPriority), API_ERR_NO_ERROR);
    ::testing::internal::GetCapturedStdout();
  }

  // The task and a started module; the start-up's traffic is forgotten.
  void start() {
    create_task();
    ::testing::internal::CaptureStdout();
    const std::int32_t rc = API_GSM_Initialize();
    start_output = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, API_ERR_NO_ERROR) << start_output;
    commands_before = modem.engine().commands().size();
  }

  // The command lines the modem took up since start().
  std::vector<std::string> commands_since_start() {
    const std::vector<std::string> all = modem.engine().commands();
    return {all.begin() + static_cast<std::ptrdiff_t>(commands_before), all.end()};
  }

  std::int64_t board_ns() const { return board.time().now_ns(); }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  GsmModem modem{board, pmu};
  std::string start_output;
  std::size_t commands_before = 0;
};

}  // namespace gsm_test
