// GNSS control lines and the display backlight: the three level encodings, the level checks,
// the query decoding and the backlight's remembered state.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "orv/api_display.h"
#include "orv/api_gnss.h"
#include "support/pm_fixture.h"

namespace {

using testing_support::pmu_request;
using vboard::PmuBytes;
using vboard::PmuFault;

// Fixture for the PMU setting tests; the tests reach `pmu`, `board` and `sent()` through the
// fixture base.
class PmuSettings : public testing_support::PmFixture {};

// Sentinel stored in an output before a query, so a test can tell a query that wrote nothing from
// one that wrote 0 or 1.
constexpr std::int32_t kUntouched = -5;

// One setter call: the result code it must return, the exact frames it must send and the GNSS line
// state it must leave.
struct SetCase {
  const char* name;
  std::function<std::int32_t()> call;
  std::int32_t code;
  std::vector<PmuBytes> frames;
  int line;  // GNSS line that must follow, or -1
  // Level the PMU model must show on `line` afterwards; it is checked only when `line` is 0 or
  // more.
  std::uint8_t line_level;
};

TEST_F(PmuSettings, PinSettingsSendTheirEncodingOrNothing) {
  // Pin 1 takes any value and only 1 drives it high, so 5 and -1 both give low. Pins 2 and 3
  // reject 2 or -1, and pin 4 rejects 7, with no frame and no line check. Pin 3 sends data 0 for
  // both levels, with a different command for each.
  const std::vector<SetCase> cases = {
      {"pin 1 level 5 is low",
       [] { return API_GNSS_SetPin1Level(5); },
       API_ERR_NO_ERROR,
       {{0x02, 0x98, 0x01, 0x9B}},
       1,
       0},
      {"pin 1 level 1",
       [] { return API_GNSS_SetPin1Level(1); },
       API_ERR_NO_ERROR,
       {pmu_request(0x99, 1)},
       1,
       1},
      {"pin 1 level -1 is low",
       [] { return API_GNSS_SetPin1Level(-1); },
       API_ERR_NO_ERROR,
       {pmu_request(0x98, 1)},
       1,
       0},
      {"pin 2 level 1",
       [] { return API_GNSS_SetPin2Level(1); },
       API_ERR_NO_ERROR,
       {{0x02, 0x92, 0x01, 0x91}},
       2,
       1},
      {"pin 2 level 0",
       [] { return API_GNSS_SetPin2Level(0); },
       API_ERR_NO_ERROR,
       {pmu_request(0x92, 0)},
       2,
       0},
      {"pin 2 level 2", [] { return API_GNSS_SetPin2Level(2); }, API_ERR_GNSS_PIN_LEVEL, {}, -1, 0},
      {"pin 2 level 0xFFFFFFFF",
       [] { return API_GNSS_SetPin2Level(0xFFFFFFFFu); },
       API_ERR_GNSS_PIN_LEVEL,
       {},
       -1,
       0},
      {"pin 3 level 1",
       [] { return API_GNSS_SetPin3Level(1); },
       API_ERR_NO_ERROR,
       {{0x02, 0x95, 0x00, 0x97}},
       3,
       1},
      {"pin 3 level 0",
       [] { return API_GNSS_SetPin3Level(0); },
       API_ERR_NO_ERROR,
       {pmu_request(0x94, 0)},
       3,
       0},
      {"pin 3 level 2", [] { return API_GNSS_SetPin3Level(2); }, API_ERR_GNSS_PIN_LEVEL, {}, -1, 0},
      {"pin 3 level -1",
       [] { return API_GNSS_SetPin3Level(-1); },
       API_ERR_GNSS_PIN_LEVEL,
       {},
       -1,
       0},
      {"pin 4 level 1",
       [] { return API_GNSS_SetPin4Level(1); },
       API_ERR_NO_ERROR,
       {pmu_request(0x96, 1)},
       4,
       1},
      {"pin 4 level 7", [] { return API_GNSS_SetPin4Level(7); }, API_ERR_GNSS_PIN_LEVEL, {}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames and sleeps are cleared for each case, so every check sees only this call's traffic.
    pmu.clear_frames();
    board.time().clear_sleeps();
    EXPECT_EQ(c.call(), c.code);
    // Exact comparison: a rejected level must leave the frame list empty, not merely fail.
    EXPECT_EQ(sent(), c.frames);
    if (c.line >= 0) {
      EXPECT_EQ(pmu.gnss_line(c.line), c.line_level);
    }
    // A rejected level must also skip the delay that follows a real transfer.
    if (c.frames.empty()) {
      EXPECT_TRUE(board.time().sleeps().empty()) << "nothing was sent";
    }
  }
}

// Each fault is injected before its call: a wrong echo is reported as an invalid command and a
// failed write as an SPI write error.
TEST_F(PmuSettings, APinSettingReportsTheLinkFailure) {
  pmu.inject_fault(PmuFault::kWrongEcho);
  EXPECT_EQ(API_GNSS_SetPin4Level(1), API_ERR_PMU_INVALID_COMMAND);
  pmu.inject_fault(PmuFault::kFailedWrite);
  EXPECT_EQ(API_GNSS_SetPin1Level(1), API_ERR_SPI_WRITE);
}

struct GetCase {
  const char* name;
  std::int32_t (*get)(std::int32_t*);
  std::uint8_t command;
  int line;
};

TEST_F(PmuSettings, PinQueriesReadOneOnlyForDataOne) {
  const std::vector<GetCase> cases = {
      {"status", API_GNSS_GetStatusPin, 0x9B, 0}, {"pin 1", API_GNSS_GetPin1Level, 0x9A, 1},
      {"pin 2", API_GNSS_GetPin2Level, 0x9E, 2},  {"pin 3", API_GNSS_GetPin3Level, 0xA0, 3},
      {"pin 4", API_GNSS_GetPin4Level, 0x9F, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [data, expected] :
         std::vector<std::pair<std::uint8_t, std::int32_t>>{{1, 1}, {0, 0}, {2, 0}, {0xFF, 0}}) {
      pmu.set_gnss_line(c.line, data);
      pmu.clear_frames();
      std::int32_t level = kUntouched;
      EXPECT_EQ(c.get(&level), API_ERR_NO_ERROR);
      EXPECT_EQ(level, expected) << "data " << int{data};
      // Each query sends exactly one request, with the getter's command and data 0.
      EXPECT_EQ(sent(), std::vector<PmuBytes>{pmu_request(c.command, 0)});
    }
    // With no answer the query returns a transmission error and leaves the output at the sentinel.
    pmu.inject_fault(PmuFault::kNoAnswer);
    std::int32_t level = kUntouched;
    EXPECT_EQ(c.get(&level), API_ERR_SPI_TRANSMISSION);
    EXPECT_EQ(level, kUntouched);
    EXPECT_EQ(c.get(nullptr), API_ERR_INVALID_PARAMETERS);
  }
}

// Round trip through the PMU model: both pin 3 encodings must change the line, and the query must
// report the change.
TEST_F(PmuSettings, ASettingIsReadBackByItsQuery) {
  ASSERT_EQ(API_GNSS_SetPin3Level(1), API_ERR_NO_ERROR);
  std::int32_t level = kUntouched;
  EXPECT_EQ(API_GNSS_GetPin3Level(&level), API_ERR_NO_ERROR);
  EXPECT_EQ(level, 1);
  ASSERT_EQ(API_GNSS_SetPin3Level(0), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GNSS_GetPin3Level(&level), API_ERR_NO_ERROR);
  EXPECT_EQ(level, 0);
}

TEST_F(PmuSettings, BacklightSwitchesOnOnlyForOne) {
  for (const auto& [on, command, state] : std::vector<std::tuple<std::int32_t, std::uint8_t, int>>{
           {1, 0xE3, 1}, {0, 0xE2, 0}, {1, 0xE3, 1}, {2, 0xE2, 0}, {-1, 0xE2, 0}}) {
    SCOPED_TRACE(on);
    pmu.clear_frames();
    EXPECT_EQ(API_Display_SetBacklight(on), API_ERR_NO_ERROR);
    EXPECT_EQ(sent(), std::vector<PmuBytes>{pmu_request(command, 0)});
    EXPECT_EQ(pmu.backlight(), state);
  }
  // Unlike the query below, the setter reports a checksum fault.
  pmu.inject_fault(PmuFault::kWrongChecksum);
  EXPECT_EQ(API_Display_SetBacklight(1), API_ERR_SPI_CHECKSUM);
}

TEST_F(PmuSettings, BacklightQueryAlwaysSucceedsAndKeepsItsOutputWhenThePmuIsSilent) {
  pmu.set_backlight(1);
  std::int32_t on = kUntouched;
  EXPECT_EQ(API_Display_GetBacklight(&on), API_ERR_NO_ERROR);
  EXPECT_EQ(on, 1);
  // Only the last frame is compared: the query must end with its 0xE4 request.
  EXPECT_EQ(sent().back(), pmu_request(0xE4, 0));

  pmu.set_backlight(2);
  EXPECT_EQ(API_Display_GetBacklight(&on), API_ERR_NO_ERROR);
  EXPECT_EQ(on, 0) << "only 1 means on";

  for (const auto fault : {PmuFault::kNoAnswer, PmuFault::kShortRead, PmuFault::kFailedWrite}) {
    // The backlight is set to 1 before each fault, so a query that still wrote its output would
    // show 1 rather than the sentinel.
    pmu.set_backlight(1);
    pmu.inject_fault(fault);
    on = kUntouched;
    // The result is still success: a silent PMU is visible only because the output keeps its old
    // value.
    EXPECT_EQ(API_Display_GetBacklight(&on), API_ERR_NO_ERROR);
    EXPECT_EQ(on, kUntouched);
  }
  EXPECT_EQ(API_Display_GetBacklight(nullptr), API_ERR_INVALID_PARAMETERS);
}

}  // namespace
