// The modules that start and stop under the bits of the module mask, as data: one row per
// module names its bit, where its start runs, the operation and the line printed when it fails,
// and where its stop runs. A module joins start-up and shut-down by adding its row to the table
// in module_table.cpp, with its places taken from the fixed orders below.
//
// Start-up runs in four groups with fixed steps between them:
//   kMount   | kModules | PPS open, USB check | kLinks | NOR flag, NOR defaults | kLate | pid file
// and shut-down runs the stop operations in their own order, then the shared closers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::startup {

using ModuleOperation = std::int32_t (*)();

enum class StartPhase : std::uint8_t { kMount, kModules, kLinks, kLate };

// The fixed order of start-up: within each group, ascending.
namespace start_order {
inline constexpr std::uint8_t kMount = 1;  // kMount
inline constexpr std::uint8_t kSpi = 10;   // kModules
inline constexpr std::uint8_t kWatchdog = 11;
inline constexpr std::uint8_t kSignal = 12;
inline constexpr std::uint8_t kUsb = 13;
inline constexpr std::uint8_t kPm = 14;
inline constexpr std::uint8_t kMmi = 15;
inline constexpr std::uint8_t kBuzzer = 16;
inline constexpr std::uint8_t kDisplay = 17;
inline constexpr std::uint8_t kGsm = 18;
inline constexpr std::uint8_t kNor = 19;
inline constexpr std::uint8_t kBluetooth = 20;  // kLinks
inline constexpr std::uint8_t kPowerEvents = 21;
inline constexpr std::uint8_t kExtender = 30;  // kLate
inline constexpr std::uint8_t kSerialUsb = 31;
inline constexpr std::uint8_t kEth = 32;
}  // namespace start_order

// The fixed order of shut-down, ascending; kNone for a module with nothing to stop.
namespace stop_order {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kBuzzer = 1;
inline constexpr std::uint8_t kDisplay = 2;
inline constexpr std::uint8_t kMmi = 3;
inline constexpr std::uint8_t kNor = 4;
inline constexpr std::uint8_t kGsm = 5;
inline constexpr std::uint8_t kBluetooth = 6;
inline constexpr std::uint8_t kExtender = 7;
inline constexpr std::uint8_t kSerialUsb = 8;
inline constexpr std::uint8_t kUsb = 9;
inline constexpr std::uint8_t kSignal = 10;
inline constexpr std::uint8_t kSpi = 11;
}  // namespace stop_order

// One start operation and the line printed when it fails: a printf format that takes the code
// (or ignores it), nullptr to fail silently. An empty step is {nullptr, nullptr}.
struct StartStep {
  ModuleOperation operation;
  const char* failure_format;
};

// When a module's second start operation runs.
enum class Then : std::uint8_t { kAlways, kIfFirstSucceeded };

struct ModuleRow {
  std::int32_t bit;
  StartPhase phase;
  std::uint8_t start_order;
  StartStep start;
  StartStep then;  // a second operation (display, serial USB), or empty
  Then then_when;
  ModuleOperation stop;  // result ignored; nullptr for none
  std::uint8_t stop_order;
};

struct ModuleRows {
  const ModuleRow* rows;
  std::size_t count;
  const ModuleRow* begin() const { return rows; }
  const ModuleRow* end() const { return rows + count; }
};
// The API's modules.
ModuleRows module_rows();

// Runs the start operations of the group `phase` whose bits are in `mask`, in start order,
// printing each failure. Returns the code of the last one that failed, or `result` if none did.
std::int32_t start_phase(ModuleRows rows, StartPhase phase, std::uint32_t mask,
                         std::int32_t result);

// Runs the stop operations of the modules whose bits are in `mask`, in stop order.
void stop_modules(ModuleRows rows, std::uint32_t mask);

// Shut-down's last step: the PMU, PPS and GPIO descriptors, each only when still open.
void close_shared_descriptors();

}  // namespace orv::startup
