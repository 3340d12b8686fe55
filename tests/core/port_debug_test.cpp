// Mirror of serial traffic to the debug port, and per-port log files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/port_debug.h"
#include "orv/api_debug.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Open flags the tests pass to API_UART_Open: read and write, and O_NOCTTY so the port does not
// become the process's controlling terminal.
constexpr int32_t kModuleFlags = O_RDWR | O_NOCTTY;

// Fixture with a fresh virtual board and its core devices; ports[0] is the line the mirrors open
// as the debug port, so every test reads mirrored bytes from debug_line.
class PortDebug : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);
  vboard::SerialLine& debug_line = *devices.ports[0];

  // The API keeps its per-port state outside the fixture, so each test ends by switching every log
  // and mirror off and closing every port; otherwise a port left open or mirrored would carry into
  // the next test.
  void TearDown() override {
    for (uint32_t port = 0; port < API_UART_PORT_COUNT; ++port) {
      API_Debug_SetPortLog(port, 0);
      API_Debug_SetPortMirror(port, 0);
      API_UART_Close(port);
    }
  }

  // The log files in the board's "/tmp".
  std::vector<fs::path> log_files() const {
    // Stays empty when the sandbox has no "/tmp"; otherwise keeps the entries whose name begins
    // with "log_" (rfind at position 0 is a prefix test), in directory order.
    std::vector<fs::path> out;
    const fs::path tmp = board.sandbox_path("/tmp");
    if (!fs::exists(tmp)) return out;
    for (const auto& entry : fs::directory_iterator(tmp)) {
      if (entry.path().filename().string().rfind("log_", 0) == 0) out.push_back(entry.path());
    }
    return out;
  }
};

// Mirrors share one open of the debug port: mirrors on 3 and 5 make one open at 115200 baud,
// switching 3 off keeps it open, switching 5 off closes it, and total_opens stays 1.
TEST_F(PortDebug, TheDebugPortIsOpenedByTheFirstMirrorAndClosedWithTheLast) {
  EXPECT_EQ(API_Debug_SetPortMirror(3, 1), 0);
  EXPECT_EQ(API_Debug_SetPortMirror(5, 7), 0) << "any value other than 0 is on";
  EXPECT_EQ(debug_line.total_opens(), 1);
  EXPECT_EQ(debug_line.open_count(), 1);
  const termios asked = debug_line.last_requested_settings();
  EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B115200));

  EXPECT_EQ(API_Debug_SetPortMirror(3, 0), 0);
  EXPECT_EQ(debug_line.open_count(), 1) << "port 5 still mirrors";
  EXPECT_EQ(API_Debug_SetPortMirror(5, 0), 0);
  EXPECT_EQ(debug_line.open_count(), 0);
  EXPECT_EQ(debug_line.total_opens(), 1);

  // Both arrays start at -7, so an entry the call never writes still reads -7 afterwards.
  int32_t index[12];
  int32_t state[12];
  std::fill(index, index + 12, -7);
  std::fill(state, state + 12, -7);
  ASSERT_EQ(API_Debug_SetPortMirror(4, 1), 0);
  // With only port 4 mirrored, entries 1 to 11 come back as index i and state 1 for port 4, 0 for
  // the rest; entry 0, the debug port, is left as it was.
  ASSERT_EQ(API_Debug_GetPortMirrors(index, state), 0);
  EXPECT_EQ(index[0], -7) << "entry 0 is left alone";
  EXPECT_EQ(state[0], -7);
  for (int32_t i = 1; i < 12; ++i) {
    EXPECT_EQ(index[i], i);
    EXPECT_EQ(state[i], i == 4 ? 1 : 0) << i;
  }
}

// Port 0 (the debug port) and port 12 are refused with 2 when switched on; port 12 is refused even
// when switched off, while switching off port 0 or an unmirrored port returns 0.
TEST_F(PortDebug, MirrorSwitchRefusals) {
  const uint32_t closes = board.calls(vboard::SeamCall::kClose);
  EXPECT_EQ(API_Debug_SetPortMirror(0, 1), 2);
  EXPECT_EQ(API_Debug_SetPortMirror(0, 0), 0);
  EXPECT_EQ(API_Debug_SetPortMirror(12, 1), 2);
  EXPECT_EQ(API_Debug_SetPortMirror(12, 0), 2);
  EXPECT_EQ(API_Debug_SetPortMirror(7, 0), 0);
  // An unchanged close count shows no close call was made on any descriptor.
  EXPECT_EQ(board.calls(vboard::SeamCall::kClose), closes)
      << "switching off with no mirror on closes nothing (not descriptor 0)";
  EXPECT_EQ(debug_line.total_opens(), 0);

  // With the debug line unavailable its open fails: the switch returns 10 and port 3's mirror
  // stays off.
  debug_line.set_available(false);
  EXPECT_EQ(API_Debug_SetPortMirror(3, 1), 10);
  EXPECT_FALSE(orv::core::port_mirror_on(3));
}

// The mirror copies both directions: the 10 bytes read from port 1, then the 7 bytes written to
// it, reach the debug line in that order and nothing more.
TEST_F(PortDebug, TheMirrorCopiesExactlyTheBytesTransferred) {
  ASSERT_EQ(API_UART_Open(1, kModuleFlags), 0);
  ASSERT_EQ(API_Debug_SetPortMirror(1, 1), 0);

  devices.ports[1]->write_master("0123456789");
  char buffer[64] = {};
  ASSERT_EQ(API_UART_Read(1, buffer, sizeof buffer), 10);
  EXPECT_EQ(debug_line.read_master(10, 2s), "0123456789");

  ASSERT_EQ(API_UART_Write(1, "AT+CSQ\r", 7), 7);
  EXPECT_EQ(debug_line.read_master(7, 2s), "AT+CSQ\r");
  // The written bytes still reach port 1's own line; the mirror only copies them.
  EXPECT_EQ(devices.ports[1]->read_master(7, 2s), "AT+CSQ\r");

  // Nothing beyond those: a read of one more byte finds the line empty.
  EXPECT_EQ(debug_line.read_master(1, 100ms), "");
}

// Ports 0 and 12 are refused with 2, switching port 0 off is accepted, and a value of 2 creates no
// file; write_port_log returns 2 while the port has no log file.
TEST_F(PortDebug, LogsAreCreatedInTmpAndReceiveTheTraffic) {
  EXPECT_EQ(API_Debug_SetPortLog(0, 1), 2);
  EXPECT_EQ(API_Debug_SetPortLog(0, 0), 0);
  EXPECT_EQ(API_Debug_SetPortLog(12, 1), 2);
  EXPECT_EQ(API_Debug_SetPortLog(3, 2), 0) << "other values do nothing";
  EXPECT_TRUE(log_files().empty());
  EXPECT_EQ(orv::core::write_port_log(3, "x", 1), 2) << "no log file yet";

  const auto before = static_cast<unsigned>(std::time(nullptr));
  ASSERT_EQ(API_Debug_SetPortLog(3, 1), 0);
  const auto after = static_cast<unsigned>(std::time(nullptr));
  const auto files = log_files();
  ASSERT_EQ(files.size(), 1u);
  // The name is "log_" followed by the time in seconds at the switch: substr(4) drops the prefix,
  // and the number must lie between the times read before and after the call.
  const unsigned stamp = static_cast<unsigned>(std::stoul(files[0].filename().string().substr(4)));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::owner_write, fs::perms::owner_write);

  // Switching on a port that already logs makes no further open call.
  const uint32_t opens = board.calls(vboard::SeamCall::kOpen);
  EXPECT_EQ(API_Debug_SetPortLog(3, 1), 0);
  EXPECT_EQ(board.calls(vboard::SeamCall::kOpen), opens) << "already logging";

  // The written "AT\r", the read "OK\r" and the direct write "!" all land in the file in that
  // order.
  ASSERT_EQ(API_UART_Open(3, kModuleFlags), 0);
  ASSERT_EQ(API_UART_Write(3, "AT\r", 3), 3);
  devices.ports[3]->write_master("OK\r");
  char buffer[16];
  ASSERT_EQ(API_UART_Read(3, buffer, sizeof buffer), 3);
  EXPECT_EQ(orv::core::write_port_log(3, "!", 1), 0);

  int32_t index[12] = {};
  int32_t state[12] = {};
  ASSERT_EQ(API_Debug_GetPortLogs(index, state), 0);
  EXPECT_EQ(state[3], 1);
  EXPECT_EQ(state[4], 0);

  // Switching off closes the file, so the state reads 0, the contents can be checked, and a later
  // write_port_log returns 2 again.
  ASSERT_EQ(API_Debug_SetPortLog(3, 0), 0);
  ASSERT_EQ(API_Debug_GetPortLogs(index, state), 0);
  EXPECT_EQ(state[3], 0);
  std::string contents;
  ASSERT_TRUE(board.read_file("/tmp/" + files[0].filename().string(), contents));
  EXPECT_EQ(contents, "AT\rOK\r!");
  EXPECT_EQ(orv::core::write_port_log(3, "x", 1), 2);
}

// When the log's name already exists as a symbolic link, the switch returns 3, port 5 does not
// log, and the link's target keeps its contents.
TEST_F(PortDebug, ALogIsNeverOpenedThroughASymbolicLink) {
  board.write_file("/etc/shadow", "secret\n");
  // Makes sure the sandbox's "/tmp" exists, since create_symlink does not create parent
  // directories.
  board.write_file("/tmp/.keep", "");
  // Plant links for this second and the next few, whichever the switch lands in.
  const auto now = static_cast<unsigned>(std::time(nullptr));
  for (unsigned t = now; t < now + 5; ++t) {
    fs::create_symlink(board.sandbox_path("/etc/shadow"),
                       board.sandbox_path("/tmp/log_" + std::to_string(t)));
  }
  EXPECT_EQ(API_Debug_SetPortLog(5, 1), 3);
  EXPECT_FALSE(orv::core::port_log_on(5));
  std::string contents;
  ASSERT_TRUE(board.read_file("/etc/shadow", contents));
  EXPECT_EQ(contents, "secret\n") << "the link's target is not truncated";
}

// An application's own debug port: the mirrors write to it and leave it open, with its own
// settings, when they go; and a port the mirrors opened is not closed once the application
// has opened the port for itself.
TEST_F(PortDebug, AnApplicationsDebugPortIsUsedAndLeftToIt) {
  ASSERT_EQ(API_UART_Open(0, kModuleFlags), API_ERR_NO_ERROR);
  ASSERT_EQ(API_UART_SetConfig(0, UartConfig{B9600, 0}), API_ERR_NO_ERROR);
  // The count of settings requested so far; a mirror that changed the speed would add one.
  const std::size_t applied = debug_line.requested_settings().size();
  ASSERT_EQ(API_Debug_SetPortMirror(3, 1), API_ERR_NO_ERROR);
  // The mirror uses the descriptor the application already holds instead of opening the line
  // again.
  EXPECT_EQ(debug_line.total_opens(), 1) << "no second open";
  EXPECT_EQ(debug_line.requested_settings().size(), applied) << "its speed stays";
  ASSERT_EQ(API_UART_Open(3, kModuleFlags), API_ERR_NO_ERROR);
  devices.ports[3]->write_master("abc");
  char buffer[8];
  ASSERT_EQ(API_UART_Read(3, buffer, 3), 3);
  EXPECT_EQ(debug_line.read_master(3, 2s), "abc");
  ASSERT_EQ(API_Debug_SetPortMirror(3, 0), API_ERR_NO_ERROR);
  EXPECT_EQ(debug_line.open_count(), 1) << "the application's port stays open";
  EXPECT_EQ(API_UART_Write(0, "x", 1), 1);

  // Second case, in the other order: the mirrors open the line first and the application opens it
  // afterwards; switching the mirror off still leaves the application's open in place, and only
  // its close brings the count to 0.
  ASSERT_EQ(API_UART_Close(0), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Debug_SetPortMirror(5, 1), API_ERR_NO_ERROR);   // the mirrors open it now
  ASSERT_EQ(API_UART_Open(0, kModuleFlags), API_ERR_NO_ERROR);  // and the application again
  ASSERT_EQ(API_Debug_SetPortMirror(5, 0), API_ERR_NO_ERROR);
  EXPECT_EQ(debug_line.open_count(), 1) << "the application's second open stays";
  EXPECT_EQ(API_UART_Write(0, "y", 1), 1);
  ASSERT_EQ(API_UART_Close(0), API_ERR_NO_ERROR);
  EXPECT_EQ(debug_line.open_count(), 0) << "nothing left open";
}

}  // namespace
