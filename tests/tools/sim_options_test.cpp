// kxpmu_sim's own options: each numeric one within its range, or refused with a clear message.
#include "tools/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses `arguments` after the program name; the error, empty when accepted.
std::string parse(const std::vector<std::string>& arguments, orv::sim::SimOptions& options) {
  // parse_sim_options takes argc and argv as main gets them, so the words are copied into strings
  // it can point into, and the program name goes first. The copies must outlive the call.
  std::vector<std::string> storage = arguments;
  std::vector<char*> argv{const_cast<char*>("kxpmu_sim")};
  for (std::string& a : storage) argv.push_back(a.data());
  std::string error;
  // argc counts the program name as well: for {"--time-scale"} it is 2, so the parser sees an
  // option with no value after it.
  if (orv::sim::parse_sim_options(static_cast<int>(argv.size()), argv.data(), options, error)) {
    return "";
  }
  return error;
}

TEST(SimOptions, ValuesOutsideTheirRangeAreRefusedWithTheRange) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--usb-serial-delay-ms", "1e30"},
       "bad value for --usb-serial-delay-ms: 1e30 (0 to 3600000 milliseconds)"},
      {{"--latency-ms", "1e300"}, "bad value for --latency-ms: 1e300 (0 to 3600000 milliseconds)"},
      {{"--latency-ms", "-1"}, "bad value for --latency-ms: -1 (0 to 3600000 milliseconds)"},
      {{"--time-scale", "inf"}, "bad value for --time-scale: inf (a factor of 0 to 100)"},
      {{"--time-scale", "nan"}, "bad value for --time-scale: nan (a factor of 0 to 100)"},
      {{"--reject-record", "1e30"},
       "bad value for --reject-record: 1e30 (a record number, 1 to 100000000)"},
      {{"--hang-up", "2.5"}, "bad value for --hang-up: 2.5 (a record number, 1 to 100000000)"},
      {{"--drop-answer", "0"}, "bad value for --drop-answer: 0 (a record number, 1 to 100000000)"},
      {{"--flash-size", "4294967295"},
       "bad value for --flash-size: 4294967295 (1 to 67108864 bytes)"},
      {{"--record-latency-ms", "12abc"},
       "bad value for --record-latency-ms: 12abc (0 to 3600000 milliseconds)"},
      {{"--time-scale"}, "--time-scale needs a value"},
  };
  for (const Case& c : cases) {
    // The option name is the trace, so a failing case reports which option it was.
    SCOPED_TRACE(c.arguments[0]);
    // Each case gets a fresh SimOptions, so no value taken by an earlier case carries over.
    orv::sim::SimOptions options;
    EXPECT_EQ(parse(c.arguments, options), c.error);
  }
}

TEST(SimOptions, ValuesWithinTheirRangeAreTaken) {
  orv::sim::SimOptions options;
  // Each numeric value sits on an edge of its range (0, 3600000, 100000000, 67108864). The three
  // words after the options are positional and go to loader_arguments.
  ASSERT_EQ(parse({"--latency-ms", "1.5", "--record-latency-ms", "3600000", "--time-scale", "0",
                   "--usb-serial-delay-ms", "0", "--hang-up", "100000000", "--flash-size",
                   "67108864", "fw.hex", "/dev/ttyUSB4", "9600"},
                  options),
            "");
  // 1.5 ms is held as 1500 ticks, so the duration counts microseconds. The same unit turns 3600000
  // ms into 3600000000 on the next line.
  EXPECT_EQ(options.board.controller.latency.count(), 1500);
  EXPECT_EQ(options.board.controller.record_latency.count(), 3600000000LL);
  // 0 is the low end of the time-scale range and is taken as it is.
  EXPECT_EQ(options.board.board.time_scale, 0.0);
  EXPECT_EQ(options.board.peripherals.usb_serial_delay.count(), 0);
  EXPECT_EQ(options.board.controller.hang_up_record, 100000000u);
  EXPECT_EQ(options.board.controller.flash_size, 67108864u);
  EXPECT_EQ(options.loader_arguments, (std::vector<std::string>{"fw.hex", "/dev/ttyUSB4", "9600"}));
}

}  // namespace
