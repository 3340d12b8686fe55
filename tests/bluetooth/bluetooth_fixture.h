// A virtual board with the Bluetooth module model on "bt_iface" (reset through the PMU model),
// the NOR partition and the PMU descriptor open, and the module's API started on it. A failing
// test prints the module's transcript.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "orv/api_bluetooth.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "pm/pmu_link.h"
#include "support/line_client.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/bt_module_model.h"
#include "vboard/core_devices.h"
#include "vboard/pmu_model.h"

namespace bluetooth_test {

using namespace std::chrono_literals;
using vboard::BtModuleModel;
using vboard::Match;
using vboard::Override;
using Kind = vboard::TranscriptEntry::Kind;

// The start-up's lines, as the module receives them.
inline const std::string kSetupLines =
    "INFO\nSET CONTROL ECHO 5\nSET BT PAGEMODE 3 2000 1\nSET BT ROLE 0 f 7d00\nRESET\n";
inline const std::string kProfileLines = "SET PROFILE SPP Bluetooth Serial Port\nSET\nRESET\n";

inline constexpr std::int64_t kPollNs = 100000000;

class BluetoothTest : public ::testing::Test {
 protected:
  explicit BluetoothTest(BtModuleModel::Options options = {})
      : module(*core.ports[3], board.time(), std::move(options)) {
    module.wire_reset(pmu);
  }

  void SetUp() override {
    ASSERT_TRUE(orv::pm::open_pmu_descriptor());
    ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR);
  }

  void TearDown() override {
    API_Bluetooth_Cleanup();
    orv::pm::close_pmu_descriptor();
    API_NOR_Cleanup();
    if (HasFailure()) std::cout << module.transcript();
  }

  // API_Bluetooth_init with its output kept in `start_output`.
  std::int32_t init() {
    testing::internal::CaptureStdout();
    const std::int32_t rc = API_Bluetooth_init();
    start_output = testing::internal::GetCapturedStdout();
    return rc;
  }
  void start() {
    ASSERT_EQ(init(), API_ERR_NO_ERROR);
    ASSERT_EQ(sent(), kSetupLines + kProfileLines);
    forget_sent();
  }

  // Everything the API wrote to the module since the last forget_sent(), once the module has
  // read it all.
  std::string sent() const {
    const std::uint64_t written = core.ports[3]->traffic().api_written();
    EXPECT_TRUE(testing_support::wait_until([&] {
      const vboard::Transcript transcript = module.transcript();
      std::uint64_t taken = 0;
      for (const auto& entry : transcript.entries()) {
        if (entry.kind == Kind::kFromApi) taken += entry.size;
      }
      return taken >= written;
    })) << "the module read what the API wrote";
    return module.transcript().bytes(Kind::kFromApi).substr(sent_before_);
  }
  void forget_sent() { sent_before_ = sent().size() + sent_before_; }

  // A remote device connects; the API has seen the link open.
  void connect() {
    module.connect();
    ASSERT_TRUE(testing_support::wait_until([] { return API_Bluetooth_IsConnected() == 1; }));
  }

  // The 100 ms polls this thread made since `since` sleeps.
  int polls_since(std::size_t since) const {
    const auto sleeps = board.time().sleeps_of(pthread_self());
    int polls = 0;
    for (std::size_t i = since; i < sleeps.size(); ++i) {
      if (sleeps[i].nanoseconds == kPollNs && !sleeps[i].resumed) ++polls;
    }
    return polls;
  }
  std::size_t sleeps_now() const { return board.time().sleeps_of(pthread_self()).size(); }
  std::int64_t waited_ns() const { return board.time().waited_ns(pthread_self()); }

  // Reads until `count` bytes came or the reader is told the link is gone.
  static std::string read_payload(std::size_t count, std::int32_t* last_result = nullptr) {
    std::string out;
    std::int32_t rc = API_ERR_NO_ERROR;
    while (out.size() < count) {
      char buffer[1500];
      std::int32_t n = 0;
      rc = API_Bluetooth_Read(buffer, sizeof buffer, &n);
      if (rc != API_ERR_NO_ERROR) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    if (last_result != nullptr) *last_result = rc;
    return out;
  }

  // The board and its models, for the tests' fault tables too.
 public:
  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  BtModuleModel module;  // after the board: goes first
  std::string start_output;

 private:
  std::size_t sent_before_ = 0;
};

}  // namespace bluetooth_test
