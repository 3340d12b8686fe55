// The device table, its configuration file and the creation of device nodes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/device_config_parser.h"
#include "core/device_table.h"
#include "orv/api_core.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

namespace core = orv::core;

// The path the device configuration is read from and written to.
constexpr const char* kConfigPath = "/etc/orv_api.cfg";

// Applies the text, as raw bytes with an explicit length, to a fresh copy of the built-in table,
// so each case starts from the same rows.
core::DeviceTable parsed(const std::string& text) {
  core::DeviceTable table = core::built_in_device_table();
  core::apply_device_config(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            table);
  return table;
}

// Every row but `row` as built in.
void expect_others_built_in(const core::DeviceTable& table, std::size_t row) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i != row) {
      EXPECT_STREQ(table[i].path, core::built_in_device_table()[i].path) << i;
    }
  }
}

// One string at the longest length that is taken, and one a character past it: a value or key of
// 29 characters is taken, while one of 30 drops the whole entry.
const std::string k29(29, 'x');
const std::string k30(30, 'x');

TEST(DeviceConfigGrammar, EntriesForTheGsmInterface) {
  // Row 1 is the gsm_iface row, built in as /dev/ttyS1; a case that expects that path shows the
  // entry was not applied.
  struct Case {
    const char* what;
    std::string text;
    std::string gsm_path;
  };
  const Case cases[] = {
      {"blanks around =", "gsm_iface = \"/dev/ttyS7\"\n", "/dev/ttyS7"},
      {"no blanks", "gsm_iface=\"/dev/ttyS7\"\n", "/dev/ttyS7"},
      {"no newline at the end", "gsm_iface = \"/dev/ttyS7\"", "/dev/ttyS7"},
      {"key in capitals", "GSM_IFACE = \"/dev/ttyS7\"\n", "/dev/ttyS1"},
      {"two adjacent quotes", "gsm_iface = \"\"\n", ""},
      {"'#' is no comment", "# gsm_iface = \"/dev/ttyS7\"\n", "/dev/ttyS7"},
      {"a '#' word is a key", "#off gsm_iface = \"/dev/ttyS7\"\n", "/dev/ttyS1"},
      {"text between key and quote", "gsm_iface is \"/dev/ttyS7\"\n", "/dev/ttyS7"},
      {"a blank ends the value", "gsm_iface = \"/dev/tty S7\"\n", "/dev/tt"},
      {"quote then ';'", "gsm_iface = \"/dev/ttyS7\";\n", "/dev/ttyS7\""},
      {"CR LF line ends", "gsm_iface = \"/dev/ttyS7\"\r\n", "/dev/ttyS7"},
      {"value of 29", "gsm_iface = \"" + k29 + "\"\n", k29},
      {"value of 30 is dropped", "gsm_iface = \"" + k30 + "\"\n", "/dev/ttyS1"},
      {"cut off before the quotes", "gsm_iface = ", "/dev/ttyS1"},
      {"cut off after the opening quote", "gsm_iface = \"", "/dev/ttyS1"},
      {"cut off inside the value", "gsm_iface = \"/dev/ttyS7", "/dev/ttyS1"},
      {"the later entry wins", "gsm_iface = \"/dev/a\"\ngsm_iface = \"/dev/b\"\n", "/dev/b"},
      {"an unknown key is skipped", "modem = \"/dev/x\" gsm_iface = \"/dev/y\"", "/dev/y"},
  };
  // SCOPED_TRACE names the failing case, and every case also checks that no row other than row 1
  // changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::DeviceTable table = parsed(c.text);
    EXPECT_EQ(std::string(table[1].path), c.gsm_path);
    expect_others_built_in(table, 1);
  }
}

TEST(DeviceConfigGrammar, KeysOfAtMost29CharactersAreTaken) {
  // Rows 2 and 3 get the long keys as their names. The bt_iface entry then matches no row, so row
  // 3 can change only through the 30-character key.
  core::DeviceTable table = core::built_in_device_table();
  std::strcpy(table[2].name, k29.c_str());
  std::strcpy(table[3].name, k30.c_str());
  const std::string text = k29 + " = \"/dev/a\"\n" + k30 + " = \"/dev/b\"\nbt_iface=\"/dev/c\"\n";
  core::apply_device_config(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                            table);
  EXPECT_STREQ(table[2].path, "/dev/a");
  EXPECT_STREQ(table[3].path, "/dev/ttyS3") << "a 30-character key drops its entry";
}

TEST(DeviceConfigGrammar, ParsingStaysInsideTheData) {
  // The data handed over is a prefix of a longer text: nothing past it may be used.
  const std::string text = "gsm_iface = \"/dev/ttyS7\"\n";
  // Every prefix length from 0 to the full 25 bytes is tried. The path moves only from 24 bytes
  // on, once the closing quote is included; the newline is optional.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    const core::DeviceTable table = parsed(text.substr(0, n));
    const std::string path = table[1].path;
    EXPECT_TRUE(path == "/dev/ttyS1" || path == "/dev/ttyS7") << path;
    EXPECT_EQ(path == "/dev/ttyS7", n >= text.size() - 1);
  }
}

class DeviceConfig : public ::testing::Test {
 protected:
  // The core devices are added to the board the fixture owns, so the board must be declared first.
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);

  std::string config_file() const {
    std::string text;
    EXPECT_TRUE(board.read_file(kConfigPath, text));
    return text;
  }

  // True if a device node was created at exactly this path.
  bool node_made(const std::string& path) const {
    for (const vboard::NodeRecord& n : board.nodes()) {
      if (n.path == path) return true;
    }
    return false;
  }
};

// The file written from the built-in table: 18 entries, one per row in table order, each a key, "
// = " and the quoted path, ending in a newline.
const char* const kWrittenFile =
    "debug_iface = \"/dev/ttyS0\"\n"
    "gsm_iface = \"/dev/ttyS1\"\n"
    "gnss_iface = \"/dev/ttyS2\"\n"
    "bt_iface = \"/dev/ttyS3\"\n"
    "uhf_transmitter_iface = \"/dev/ttyS4\"\n"
    "uhf_receiver_iface = \"/dev/ttyS5\"\n"
    "ttyUSB0 = \"/dev/ttyUSB0\"\n"
    "ttyUSB1 = \"/dev/ttyUSB1\"\n"
    "ttyUSB2 = \"/dev/ttyUSB2\"\n"
    "ttyUSB3 = \"/dev/ttyUSB3\"\n"
    "ttyUSB4 = \"/dev/ttyUSB4\"\n"
    "pushbuttons = \"/dev/pushbuttons\"\n"
    "gpio = \"/dev/gpio\"\n"
    "display = \"/dev/display\"\n"
    "rtc = \"/dev/rtc\"\n"
    "pmu = \"/dev/pmu\"\n"
    "pps = \"/dev/pps\"\n"
    "extender = \"/dev/extender\"\n";

TEST_F(DeviceConfig, AMissingFileIsWrittenFromTheTableAndReadsBackTheSame) {
  // Initialization prints to stdout; the output is captured only to keep it out of the test log.
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_Initialize(API_MODULE_DEVICES), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(config_file(), kWrittenFile);
  struct stat st {};
  ASSERT_EQ(::stat(board.sandbox_path(kConfigPath).c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 and restored at once.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~umask) << "0777 less the file-creation mask";

  // Parsing the written file changes no row, so writing and reading round-trip.
  const std::string text = kWrittenFile;
  const core::DeviceTable table = parsed(text);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_STREQ(table[i].path, core::built_in_device_table()[i].path);
  }
}

TEST_F(DeviceConfig, AFileEntryMovesARowAndItsNode) {
  // An existing file is applied and left as it is; the gsm row moves to /dev/ttyS7, and a
  // character node is made there.
  board.write_file(kConfigPath, "gsm_iface = \"/dev/ttyS7\"\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(API_Initialize(API_MODULE_DEVICES), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(core::device_path(1), "/dev/ttyS7");
  EXPECT_EQ(config_file(), "gsm_iface = \"/dev/ttyS7\"\n") << "an existing file is not rewritten";

  struct stat st {};
  ASSERT_EQ(orv::sys::stat("/dev/ttyS7", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, static_cast<dev_t>(4 * 256 + 65));
}

TEST_F(DeviceConfig, OnlyThe1024FirstBytesAreRead) {
  const std::string early = "bt_iface = \"/dev/ttyS8\"\n";
  const std::string straddling = "gsm_iface = \"/dev/ttyS7\"\n";
  std::string text = early;
  // The first entry takes 24 bytes and the padding 990, so the gsm entry starts at byte 1014. Only
  // its first 10 bytes, "gsm_iface ", fall inside the limit.
  text += std::string(1024 - text.size() - 10, ' ');  // the entry crosses byte 1024
  text += straddling;
  text += "gnss_iface = \"/dev/ttyS9\"\n";  // wholly past the limit
  board.write_file(kConfigPath, text);
  // The early entry moves row 3. The cut-off entry leaves row 1 unchanged, and the gnss entry,
  // wholly past the limit, leaves row 2 unchanged.
  EXPECT_TRUE(core::read_device_config());
  EXPECT_STREQ(core::device_path(3), "/dev/ttyS8");
  EXPECT_STREQ(core::device_path(1), "/dev/ttyS1") << "no partial path replaces a row";
  EXPECT_STREQ(core::device_path(2), "/dev/ttyS2");
}

TEST_F(DeviceConfig, NodesAreMadeOnlyWhereNothingExists) {
  // An existing file blocks node creation at that path just as an existing node would.
  board.write_file("/dev/rtc", "");  // something there already, of whatever type
  testing::internal::CaptureStdout();
  // The call returns 1 here and prints nothing.
  EXPECT_EQ(core::make_device_descriptors(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::vector<std::string> made;
  // Every node made is a character device with permission bits 0777.
  for (const vboard::NodeRecord& n : board.nodes()) {
    made.push_back(n.path);
    EXPECT_EQ(n.mode, static_cast<mode_t>(S_IFCHR | 0777)) << n.path;
  }
  // The serial lines and the PPS device exist on the board; "/dev/rtc" exists as a file.
  EXPECT_EQ(made, (std::vector<std::string>{"/dev/pushbuttons", "/dev/gpio", "/dev/display",
                                            "/dev/pmu", "/dev/extender"}));
  // The second node made is /dev/gpio.
  EXPECT_EQ(board.nodes()[1].device, static_cast<dev_t>(143 * 256 + 1));

  const std::size_t before = board.nodes().size();
  // A second pass finds every path present and makes nothing.
  EXPECT_EQ(core::make_device_descriptors(), 1);
  EXPECT_EQ(board.nodes().size(), before) << "existing nodes are never recreated";
}

TEST_F(DeviceConfig, ACreationFailurePrintsItsLineAndTheLoopGoesOn) {
  // EROFS and EACCES failures each print one line, and the loop moves on to the next row. EEXIST
  // is taken as the node being there already and prints nothing. The result is still 1.
  board.fail_mknod("/dev/gpio", EROFS);
  board.fail_mknod("/dev/pmu", EACCES);
  board.fail_mknod("/dev/display", EEXIST);  // raced into existence: no message
  testing::internal::CaptureStdout();
  EXPECT_EQ(core::make_device_descriptors(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "make_device_descriptors: Unable to create device file /dev/gpio \n"
            "make_device_descriptors: Unable to create device file /dev/pmu \n");
  EXPECT_TRUE(node_made("/dev/pushbuttons"));
  EXPECT_TRUE(node_made("/dev/extender")) << "rows after the failures are still made";
}

TEST_F(DeviceConfig, AnUnwritableFileIsReportedByTheWriter) {
  // When the file cannot be opened, reading reports false and writing returns 0.
  board.fail_open(kConfigPath, EROFS);
  EXPECT_FALSE(core::read_device_config());
  EXPECT_EQ(core::write_device_config(), 0);
}

TEST_F(DeviceConfig, ResetRestoresEveryBuiltInPath) {
  // The file changes row 1, empties row 8 (ttyUSB2) and moves pushbuttons, so the reset has three
  // rows to undo.
  board.write_file(kConfigPath,
                   "gsm_iface = \"/dev/ttyS7\"\nttyUSB2 = \"\"\npushbuttons = \"/dev/pb\"\n");
  ASSERT_TRUE(core::read_device_config());
  ASSERT_STREQ(core::device_path(8), "");
  testing::internal::CaptureStdout();
  // Reset returns 0 and restores each built-in path. It also rewrites the file to the built-in
  // text and makes the pushbuttons node at its built-in path again.
  EXPECT_EQ(core::reset_device_descriptors(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (std::size_t i = 0; i < core::kDeviceCount; ++i) {
    EXPECT_STREQ(core::device_path(i), core::built_in_device_table()[i].path) << i;
  }
  EXPECT_EQ(config_file(), kWrittenFile);
  EXPECT_TRUE(node_made("/dev/pushbuttons"));
}

}  // namespace
