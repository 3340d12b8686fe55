// The PMU's numeric queries: formulas, selectors, codes, and what stays untouched on failure.
#include <gtest/gtest.h>

#include <climits>

#include <functional>
#include <vector>

#include "support/pm_fixture.h"

namespace {

using vboard::PmuBytes;
using vboard::PmuFault;
using vboard::PmuModel;

class PmQueries : public testing_support::PmFixture {};

// A value no query produces, preset in each output so one left unwritten is seen.
constexpr float kUntouched = -1234.5f;
constexpr std::int32_t kUntouchedStatus = -77;

// Byte 1 of each frame, the command, in send order.
std::vector<std::uint8_t> commands_of(const std::vector<PmuBytes>& frames) {
  std::vector<std::uint8_t> out;
  for (const auto& f : frames) out.push_back(f[1]);
  return out;
}

struct TemperatureCase {
  const char* name;
  std::uint8_t whole;
  std::uint8_t hundredths;
  float celsius;
};

// Celsius is whole - 30 + hundredths / 100: 5 and 25 give -25 + 0.25 = -24.75, the hundredths
// added even below zero; 255 and 99 give 225.99.
TEST_F(PmQueries, TemperatureIsWholeMinusThirtyPlusHundredths) {
  const std::vector<TemperatureCase> cases = {
      {"lowest", 0, 0, -30.0f},
      {"half a degree", 30, 50, 0.5f},
      {"below zero adds the hundredths", 5, 25, -24.75f},
      {"highest", 255, 99, 225.99f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pmu.set_temperature(c.whole, c.hundredths);
    float celsius = kUntouched;
    EXPECT_EQ(API_PM_GetTemperature(&celsius), API_ERR_NO_ERROR);
    EXPECT_FLOAT_EQ(celsius, c.celsius);
  }
  // Each query reads 0x81 for the whole part, then 0x7A for the hundredths.
  EXPECT_EQ(commands_of(sent()),
            (std::vector<std::uint8_t>{0x81, 0x7A, 0x81, 0x7A, 0x81, 0x7A, 0x81, 0x7A}));
}

TEST_F(PmQueries, TemperatureKeepsTheWholePartWhenTheHundredthsFail) {
  // The whole part 55 is stored as 55 - 30 = 25 before the hundredths read, so a failed 0x7A still
  // leaves 25 beside the checksum code.
  pmu.set_temperature(55, 40);
  pmu.inject_fault(PmuFault::kWrongChecksum, 1, 0x7A);
  float celsius = kUntouched;
  EXPECT_EQ(API_PM_GetTemperature(&celsius), API_ERR_SPI_CHECKSUM);
  EXPECT_FLOAT_EQ(celsius, 25.0f);

  // A failed whole-part read stops before any store; the no-answer frame gives
  // API_ERR_SPI_TRANSMISSION.
  pmu.inject_fault(PmuFault::kNoAnswer, 1, 0x81);
  celsius = kUntouched;
  EXPECT_EQ(API_PM_GetTemperature(&celsius), API_ERR_SPI_TRANSMISSION);
  EXPECT_EQ(celsius, kUntouched);
}

// The pauses between the frames of one query, as the PMU needs them: 1 us after each temperature
// request and before the second one; none before the battery hundredths' answer.
TEST_F(PmQueries, QueriesPauseWhereThePmuNeedsIt) {
  // Returns the sleeps since its last call and clears them, so each query's pauses are checked
  // apart.
  const auto durations = [&] {
    std::vector<std::int64_t> out;
    for (const auto& s : board.time().sleeps()) out.push_back(s.nanoseconds);
    board.time().clear_sleeps();
    return out;
  };
  board.time().clear_sleeps();
  float celsius = 0;
  ASSERT_EQ(API_PM_GetTemperature(&celsius), API_ERR_NO_ERROR);
  // 20 ms before 0x81, 1 us after it, 1 us before the second request, 20 ms before 0x7A and 1 us
  // after it.
  EXPECT_EQ(durations(), (std::vector<std::int64_t>{20000000, 1000, 1000, 20000000, 1000}));

  float level = 0;
  float voltage = 0;
  ASSERT_EQ(API_PM_GetBatteryLevel(0, &level, &voltage), API_ERR_NO_ERROR);
  // One 20 ms wait before each of 0x8E, 0x83 and 0x8A, and 1 us pauses after the first and the
  // last only.
  EXPECT_EQ(durations(), (std::vector<std::int64_t>{20000000, 1000, 20000000, 20000000, 1000}));
}

struct LevelCase {
  const char* name;
  std::function<void(PmuModel&)> arrange;
  std::int32_t selector;
  std::int32_t code;
  float level;
  float voltage;
  std::vector<std::uint8_t> commands;
};

TEST_F(PmQueries, BatteryLevelBySelector) {
  // Builds the arrange step that sets battery 0 to the given volts, hundredths and level.
  const auto battery0 = [](std::uint8_t volts, std::uint8_t hundredths, std::uint8_t level) {
    return [=](PmuModel& m) { m.set_battery(0, 1, volts, hundredths, level); };
  };
  // Selector 2 is one 0x89 read. Selector 0 reads 0x8E volts, 0x83 hundredths and 0x8A level;
  // selector 1 reads 0x8F, 0x84, 0x8B. Volts 0xFF or 0xFE end the query after one read, leaving
  // battery 0's outputs untouched but zeroing battery 1's. A level of 0xFF keeps the stored
  // voltage, 4 and 5 giving 4.05. Selectors outside 0 to 2, down to INT32_MIN, are refused before
  // any frame.
  const std::vector<LevelCase> cases = {
      {"supply battery 12 tenths",
       [](PmuModel& m) { m.set_supply_battery(12); },
       2,
       API_ERR_NO_ERROR,
       100.0f,
       4.2f,
       {0x89}},
      {"supply battery absent",
       [](PmuModel& m) { m.set_supply_battery(0); },
       2,
       API_ERR_NO_BATTERY,
       100.0f,
       0.0f,
       {0x89}},
      {"battery 0", battery0(3, 85, 64), 0, API_ERR_NO_ERROR, 64.0f, 3.85f, {0x8E, 0x83, 0x8A}},
      {"battery 0 volts invalid",
       battery0(0xFF, 0, 50),
       0,
       API_ERR_PMU_INVALID_COMMAND,
       kUntouched,
       kUntouched,
       {0x8E}},
      {"battery 0 absent",
       battery0(0xFE, 0, 50),
       0,
       API_ERR_NO_BATTERY,
       kUntouched,
       kUntouched,
       {0x8E}},
      {"battery 0 level invalid keeps the voltage",
       battery0(4, 5, 0xFF),
       0,
       API_ERR_PMU_INVALID_COMMAND,
       kUntouched,
       4.05f,
       {0x8E, 0x83, 0x8A}},
      {"battery 1",
       [](PmuModel& m) { m.set_battery(1, 1, 4, 20, 90); },
       1,
       API_ERR_NO_ERROR,
       90.0f,
       4.2f,
       {0x8F, 0x84, 0x8B}},
      {"battery 1 absent zeroes both",
       [](PmuModel& m) { m.set_battery(1, 0, 0xFE, 7, 7); },
       1,
       API_ERR_NO_BATTERY,
       0.0f,
       0.0f,
       {0x8F}},
      {"unknown selector",
       [](PmuModel&) {},
       3,
       API_ERR_INVALID_PARAMETERS,
       kUntouched,
       kUntouched,
       {}},
      {"negative selector",
       [](PmuModel&) {},
       -1,
       API_ERR_INVALID_PARAMETERS,
       kUntouched,
       kUntouched,
       {}},
      {"lowest selector",
       [](PmuModel&) {},
       INT32_MIN,
       API_ERR_INVALID_PARAMETERS,
       kUntouched,
       kUntouched,
       {}},

      {"link failure midway keeps what was stored",
       [](PmuModel& m) {
         // The short read hits 0x83 after the whole volts 4 are stored as 4.0; the level is never
         // read.
         m.set_battery(0, 1, 4, 0, 70);
         m.inject_fault(PmuFault::kShortRead, 1, 0x83);
       },
       0,
       API_ERR_SPI_READ,
       kUntouched,
       4.0f,
       {0x8E, 0x83}},
  };
  // clear_frames runs after arrange, so earlier cases' frames go while a fault injected by arrange
  // still applies to this query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(pmu);
    pmu.clear_frames();
    float level = kUntouched;
    float voltage = kUntouched;
    EXPECT_EQ(API_PM_GetBatteryLevel(c.selector, &level, &voltage), c.code);
    EXPECT_FLOAT_EQ(level, c.level);
    EXPECT_FLOAT_EQ(voltage, c.voltage);
    EXPECT_EQ(commands_of(sent()), c.commands);
  }
}

struct StatusCase {
  const char* name;
  std::uint8_t flag0;
  std::uint8_t flag1;
  std::int32_t selector;
  std::int32_t code;
  std::int32_t status;
};

// Both flags are read, 0x8C then 0x8D, for every selector. Selector 2 gives 0 with both set, 2
// with only battery 1, 3 with neither; only a flag of 1 counts, so 2 reads as clear. Selectors 0
// and 1 give 1 when their flag is set and API_ERR_PMU_INVALID_COMMAND otherwise; 7 gives 4.
TEST_F(PmQueries, BatteryStatusBySelector) {
  const std::vector<StatusCase> cases = {
      {"selector 2, both clear", 0, 0, 2, API_ERR_NO_ERROR, 3},
      {"selector 2, battery 0", 1, 1, 2, API_ERR_NO_ERROR, 0},
      {"selector 2, battery 1 only", 0, 1, 2, API_ERR_NO_ERROR, 2},
      {"selector 2, a flag of 2 is not set", 2, 0, 2, API_ERR_NO_ERROR, 3},
      {"selector 0 set", 1, 0, 0, API_ERR_NO_ERROR, 1},
      {"selector 0 clear", 0, 1, 0, API_ERR_PMU_INVALID_COMMAND, kUntouchedStatus},
      {"selector 1 set", 0, 1, 1, API_ERR_NO_ERROR, 1},
      {"selector 1 clear", 1, 0, 1, API_ERR_PMU_INVALID_COMMAND, kUntouchedStatus},
      {"selector 7", 1, 1, 7, API_ERR_NO_ERROR, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pmu.set_value(0x8C, c.flag0);
    pmu.set_value(0x8D, c.flag1);
    pmu.clear_frames();
    std::int32_t status = kUntouchedStatus;
    EXPECT_EQ(API_PM_GetBatteryStatus(c.selector, &status), c.code);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(commands_of(sent()), (std::vector<std::uint8_t>{0x8C, 0x8D}));
  }
  // A wrong echo on the second flag read fails the whole query, status untouched, even for
  // selector 7.
  pmu.inject_fault(PmuFault::kWrongEcho, 1, 0x8D);
  std::int32_t status = kUntouchedStatus;
  EXPECT_EQ(API_PM_GetBatteryStatus(7, &status), API_ERR_PMU_INVALID_COMMAND);
  EXPECT_EQ(status, kUntouchedStatus);
}

// Bytes 0 to 2 pass through; every other sampled byte, 3 up to 0xFF, becomes 9.
TEST_F(PmQueries, PowerStatusPassesZeroToTwoAndMapsTheRestToNine) {
  for (const auto& [data, expected] : std::vector<std::pair<std::uint8_t, std::int32_t>>{
           {0, 0}, {1, 1}, {2, 2}, {3, 9}, {5, 9}, {0xFF, 9}}) {
    SCOPED_TRACE(int{data});
    pmu.set_power_status(data);
    std::int32_t status = kUntouchedStatus;
    EXPECT_EQ(API_PM_GetPowerStatus(&status), API_ERR_NO_ERROR);
    EXPECT_EQ(status, expected);
  }
  // A checksum failure leaves the status untouched.
  pmu.inject_fault(PmuFault::kWrongChecksum);
  std::int32_t status = kUntouchedStatus;
  EXPECT_EQ(API_PM_GetPowerStatus(&status), API_ERR_SPI_CHECKSUM);
  EXPECT_EQ(status, kUntouchedStatus);
}

// Each output pointer is checked before the link is used, so no frame is sent.
TEST_F(PmQueries, ANullOutputIsRefusedBeforeAnythingIsSent) {
  float value = 0;
  EXPECT_EQ(API_PM_GetTemperature(nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_PM_GetBatteryStatus(2, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_PM_GetBatteryLevel(2, nullptr, &value), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_PM_GetBatteryLevel(2, &value, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_PM_GetPowerStatus(nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
