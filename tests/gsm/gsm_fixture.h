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

// Pseudo-random bytes with the modem's own words and the escape inside. A framed end line
// ("\r\n" NO CARRIER "\r\n", or "\r\n" OK "\r\n" during an escape) is what the modem says when
// a call ends or pauses, in data as on a real line: those the mixture makes by chance are
// broken up.
inline std::string call_data(std::size_t size, std::uint32_t seed) {
  static const char* const kLookAlikes[] = {
      "+++", "NO CARRIER", "ERROR", "AT\r", "\r\nNO CARRIER", "OK\r\n", "RING", "CONNECT 9600\r\n"};
  std::string out;
  std::uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1103515245U + 12345U;
    if ((x >> 24) % 8 == 0) {
      out += kLookAlikes[(x >> 8) % 8];
    } else {
      out += static_cast<char>(x >> 16);
    }
  }
  out.resize(size);
  for (const char* word : {"NO CARRIER", "ERROR", "SHUTDOWN", "+WIPPEERCLOSE:", "OK"}) {
    const std::string framed = std::string("\r\n") + word;
    for (std::size_t at = out.find(framed); at != std::string::npos;
         at = out.find(framed, at + 1)) {
      const std::size_t end = out.find("\r\n", at + framed.size());
      if (end != std::string::npos && end - at - framed.size() <= 32) out[end + 1] = 'n';
    }
  }
  return out;
}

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

  // A started module with a call connected to the model's remote, `delay` after the dial.
  void connect_call(std::chrono::nanoseconds delay = 2s) {
    start();
    modem.set_dial_outcome({GsmModem::DialResult::kConnect, delay, "9600"});
    ASSERT_EQ(API_GSM_CSD_Dial("0123456789"), API_ERR_NO_ERROR);
  }

  // Reads call data until `count` bytes came or the read fails; the bytes read.
  static std::string read_call(std::size_t count, std::int32_t* last_rc = nullptr,
                               std::int32_t chunk = 4096) {
    std::string out;
    std::vector<char> buffer(static_cast<std::size_t>(chunk));
    std::int32_t rc = API_ERR_NO_ERROR;
    while (out.size() < count) {
      std::int32_t n = 0;
      rc = API_GSM_CSD_Read(buffer.data(), chunk, &n);
      if (rc != API_ERR_NO_ERROR) break;
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (last_rc != nullptr) *last_rc = rc;
    return out;
  }

  static std::int32_t write_call(const std::string& bytes) {
    std::int32_t written = -1;
    const std::int32_t rc =
        API_GSM_CSD_Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), &written);
    return rc == API_ERR_NO_ERROR && written != static_cast<std::int32_t>(bytes.size())
               ? API_ERR_GSM_WRITE
               : rc;
  }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  GsmModem modem{board, pmu};
  std::string start_output;
  std::size_t commands_before = 0;
};

}  // namespace gsm_test
