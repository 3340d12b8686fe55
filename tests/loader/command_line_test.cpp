// The loader's command line: defaults, the version option, the usage, and the forms that make
// it run with what it was given.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "loader_fixture.h"

namespace {

using namespace loader_test;

// The exact usage text. Every case that prints it must match byte for byte, including the blank
// lines.
constexpr char kUsage[] =
    "Syntax:  kxpmu_loader [Options] file com_port baudrate\n\n"
    "Example: kxpmu_loader kxpmu_fw.hex /dev/ttyUSB4 115200\n\n"
    "Options: -v           Print the version and exit\n";

// output is the whole expected standard output, and status is the value run_loader must return.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string output;
  int status;
};
// Named in a failing assertion and in the case list by its name, not by its bytes.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }


class LoaderCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Whatever the form, no byte may reach the controller and no line settings may be requested: each
// case ends before the port is configured.
TEST_P(LoaderCommandLine, PrintsAndExitsAsTheFormSays) {
  const CommandLineCase& c = GetParam();
  vboard::LoaderBoard board;
  // Relative paths ("-v" taken as a file) are looked up in an empty directory.
  ASSERT_EQ(::chdir(board.board().sandbox().c_str()), 0);

  const RunResult run = run_loader(c.arguments);

  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(board.controller()->statistics().bytes_received, 0u);
  EXPECT_FALSE(board.controller_line()->has_requested_settings());
}

// The cases: "-v" or "-V" alone print the version, two arguments or "-v -v" print the usage, four
// are refused, and one or three arguments take the first as a file name, even "-v".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderCommandLine,
    ::testing::Values(
        CommandLineCase{"Version", {"-v"}, "0.02\r\n", 1},
        CommandLineCase{"VersionInUpperCase", {"-V"}, "0.02\r\n", 1},
        CommandLineCase{"TwoArgumentsShowTheUsage", {"fw.hex", "/dev/ttyUSB4"}, kUsage, 1},
        CommandLineCase{"VersionWithAnotherArgumentShowsTheUsage", {"-v", "-v"}, kUsage, 1},
        CommandLineCase{"MoreThanThreeArgumentsAreRefused",
                        {"fw.hex", "/dev/ttyUSB4", "115200", "extra"},
                        std::string("Too many arguments\n") + kUsage,
                        1},
        CommandLineCase{"VersionAmongThreeIsAFileName",
                        {"-v", "/dev/ttyUSB4", "115200"},
                        start_lines("-v") + "Can't open file -v\nError in loading file -v\n",
                        -1},
        CommandLineCase{"OneArgumentIsTheFile",
                        {"/fw/none.hex"},
                        start_lines("/fw/none.hex") +
                            "Can't open file /fw/none.hex\nError in loading file /fw/none.hex\n",
                        -1}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param_info) {
      // The case name becomes the test's suffix, so it must be a valid gtest name.
      return param_info.param.name;
    });

// With no arguments, the loader uses "./kxpmu_fw.hex", "/dev/ttyUSB4" and 115200. The file written
// at the sandbox root resolves because the working directory is the sandbox.
TEST(LoaderCommandLineDefaults, NoArgumentsUseTheDefaultFilePortAndSpeed) {
  vboard::LoaderBoard board;
  const std::string file =
      hex_file({linear_address_record(0x0800), data_record(0, {9}), kEndRecord});
  board.board().write_file("/kxpmu_fw.hex", file);  // "./kxpmu_fw.hex" from the sandbox
  ASSERT_EQ(::chdir(board.board().sandbox().c_str()), 0);

  const RunResult run = run_loader({});

  // Three records (address, data, end) give three progress dots before " END".
  EXPECT_EQ(run.output, start_lines("./kxpmu_fw.hex", "/dev/ttyUSB4", "115200") +
                            loaded_line("./kxpmu_fw.hex", file.size()) +
                            port_line(run.descriptor, "/dev/ttyUSB4") +
                            version_line(vboard::KxPmuController::Options{}.version_line) +
                            progress(3, " END\n"));
  EXPECT_EQ(run.status, 0);
  const termios asked = board.controller_line()->last_requested_settings();
  EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B115200));
  // The single data byte, 9, lands in the first flash cell.
  EXPECT_EQ(board.controller()->flash()[0], 9);
}

// Three arguments take the second as the port name, even "-v". The file loads, the port fails to
// open, and nothing reaches the controller.
TEST(LoaderCommandLineDefaults, AnotherPortIsOpenedAsNamed) {
  vboard::LoaderBoard board;
  board.board().write_file("/fw/a.hex", hex_file({kEndRecord}));
  ASSERT_EQ(::chdir(board.board().sandbox().c_str()), 0);

  const RunResult run = run_loader({"/fw/a.hex", "-v", "115200"});

  // The 11 in loaded_line is the size of the file, which holds only kEndRecord.
  EXPECT_EQ(run.output, start_lines("/fw/a.hex", "-v") + loaded_line("/fw/a.hex", 11) +
                            "Can't open COM-Port -v !\nOpen Serial Port -v failed\n");
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(board.controller()->statistics().bytes_received, 0u);
}

}  // namespace
