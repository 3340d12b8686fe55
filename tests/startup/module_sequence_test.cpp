// Start-up and shut-down over a table of modules: the orders, the failure lines, the result.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orv/api_core.h"
#include "startup/module_table.h"

namespace {

namespace startup = orv::startup;
using startup::StartPhase;
using startup::Then;
namespace start_order = startup::start_order;
namespace stop_order = startup::stop_order;

// Names of the ops in the order they ran; each test clears it before running.
std::vector<std::string> g_calls;

// One function per name and code pair, so each row gets its own plain function pointer. The
// function logs its name and returns the fixed code, and a nonzero code is treated as a failure.
template <const char* kName, std::int32_t kCode>
std::int32_t op() {
  g_calls.emplace_back(kName);
  return kCode;
}

// The names are named arrays because a string literal cannot be a template argument.
constexpr char kSpi[] = "spi", kSpiStop[] = "spi stop", kReset[] = "reset", kInit[] = "init",
               kDisplayStop[] = "display stop", kSerial[] = "serial", kSerialInit[] = "serial init",
               kSerialStop[] = "serial stop", kMount[] = "mount", kDog[] = "watchdog", kBt[] = "bt",
               kBtStop[] = "bt stop", kBuzzer[] = "buzzer", kBuzzerStop[] = "buzzer stop";

// Written in no particular order, as the real table may be.
const std::array kRows{
    startup::ModuleRow{API_MODULE_SERIALUSB,
                       StartPhase::kLate,
                       start_order::kSerialUsb,
                       {&op<kSerial, 11>, "serial error (%d)\n"},
                       {&op<kSerialInit, 0>, "x\n"},
                       Then::kAlways,
                       &op<kSerialStop, 0>,
                       stop_order::kSerialUsb},
    startup::ModuleRow{API_MODULE_DISPLAY,
                       StartPhase::kModules,
                       start_order::kDisplay,
                       {&op<kReset, 60>, "reset error (%d)\n"},
                       {&op<kInit, 0>, "init error (%d)\n"},
                       Then::kIfFirstSucceeded,
                       &op<kDisplayStop, 0>,
                       stop_order::kDisplay},
    startup::ModuleRow{API_MODULE_SPI,
                       StartPhase::kModules,
                       start_order::kSpi,
                       {&op<kSpi, 26>, "spi error (%d)\n"},
                       {nullptr, nullptr},
                       Then::kAlways,
                       &op<kSpiStop, 0>,
                       stop_order::kSpi},
    startup::ModuleRow{API_MODULE_MOUNT,
                       StartPhase::kMount,
                       start_order::kMount,
                       {&op<kMount, 7>, nullptr},
                       {nullptr, nullptr},
                       Then::kAlways,
                       nullptr,
                       stop_order::kNone},
    startup::ModuleRow{API_MODULE_WATCHDOG,
                       StartPhase::kModules,
                       start_order::kWatchdog,
                       {&op<kDog, 20>, "API_Watchdog_Init error\n"},
                       {nullptr, nullptr},
                       Then::kAlways,
                       nullptr,
                       stop_order::kNone},
    startup::ModuleRow{API_MODULE_BLUETOOTH,
                       StartPhase::kLinks,
                       start_order::kBluetooth,
                       {&op<kBt, 0>, "bt error (%d)\n"},
                       {nullptr, nullptr},
                       Then::kAlways,
                       &op<kBtStop, 0>,
                       stop_order::kBluetooth},
    startup::ModuleRow{API_MODULE_BUZZER,
                       StartPhase::kModules,
                       start_order::kBuzzer,
                       {&op<kBuzzer, 0>, "buzzer error (%d)\n"},
                       {nullptr, nullptr},
                       Then::kAlways,
                       &op<kBuzzerStop, 0>,
                       stop_order::kBuzzer},
};
// View of the rows as a pointer and a count, the form that `start_phase` and `stop_modules` take.
const startup::ModuleRows kTable{kRows.data(), kRows.size()};

struct Phase {
  std::int32_t result;
  std::string out;
};
// Captures what the phase prints. `result` is the value returned when no row in the phase fails.
Phase run(StartPhase phase, std::uint32_t mask, std::int32_t result) {
  testing::internal::CaptureStdout();
  const std::int32_t r = startup::start_phase(kTable, phase, mask, result);
  return {r, testing::internal::GetCapturedStdout()};
}

// The run order comes from the start order, not the row order: spi, watchdog, buzzer, reset. The
// failures give 26, 20 and then 60, and the last one, reset's 60, replaces the 5 passed in. The
// watchdog line has no code because its format has no %d.
TEST(ModuleSequence, AGroupStartsInItsOrderAndTheLastFailureDecides) {
  g_calls.clear();
  const Phase p = run(StartPhase::kModules, 0xFFFFF, 5);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"spi", "watchdog", "buzzer", "reset"}));
  EXPECT_EQ(p.result, 60);
  EXPECT_EQ(p.out, "spi error (26)\nAPI_Watchdog_Init error\nreset error (60)\n")
      << "a failed reset skips the display's second step";
}

// Bluetooth is selected but belongs to another phase, so only the buzzer runs. It succeeds, and
// the 41 passed in comes back unchanged.
TEST(ModuleSequence, OnlySelectedRowsOfTheGroupRun) {
  g_calls.clear();
  const Phase p = run(StartPhase::kModules, API_MODULE_BUZZER | API_MODULE_BLUETOOTH, 41);
  EXPECT_EQ(g_calls, std::vector<std::string>{"buzzer"});
  EXPECT_EQ(p.result, 41) << "no failure keeps the result it was given";
  EXPECT_EQ(p.out, "");
}

TEST(ModuleSequence, SecondStepsAndSilentFailures) {
  g_calls.clear();
  // Serial's first step fails with 11 and `Then::kAlways` still runs the init. The result stays 11
  // because the second step returns 0, so its "x" format is never printed.
  Phase p = run(StartPhase::kLate, API_MODULE_SERIALUSB, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"serial", "serial init"}))
      << "the second step runs whatever the first returned";
  EXPECT_EQ(p.result, 11);
  EXPECT_EQ(p.out, "serial error (11)\n");

  // The mount row has a null message, so its 7 is returned without any line.
  p = run(StartPhase::kMount, API_MODULE_MOUNT, 0);
  EXPECT_EQ(p.result, 7);
  EXPECT_EQ(p.out, "") << "the mount task fails without a line";
}

TEST(ModuleSequence, StopsRunInTheirOwnOrder) {
  g_calls.clear();
  // Every bit except Bluetooth is selected. The stop order is independent of the start order, and
  // rows with a null stop (mount, watchdog) run nothing.
  startup::stop_modules(kTable, 0xFFFFF & ~static_cast<std::uint32_t>(API_MODULE_BLUETOOTH));
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"buzzer stop", "display stop", "serial stop", "spi stop"}));
}

// Checks the table the API uses: no bit appears in two rows, every row has a start operation, and
// the NOR bit has a row.
TEST(ModuleSequence, TheApiTableHoldsEachLandedModuleOnce) {
  std::uint32_t bits = 0;
  for (const startup::ModuleRow& row : startup::module_rows()) {
    const auto bit = static_cast<std::uint32_t>(row.bit);
    EXPECT_EQ(bits & bit, 0u) << "bit " << bit << " has two rows";
    bits |= bit;
    EXPECT_NE(row.start.operation, nullptr);
  }
  EXPECT_NE(bits & static_cast<std::uint32_t>(API_MODULE_NOR), 0u);
}

}  // namespace
