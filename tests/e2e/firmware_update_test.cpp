// The whole firmware update on the virtual board: the loader entry starts the device API,
// powers the ECP, waits for the controller's USB serial port, downloads, and stops the API on
// every path. Exact standard output, exit status and what the board saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "loader/loader_fixture.h"
#include "orv/api_core.h"
#include "orv/api_version.h"
#include "vboard/intel_hex.h"
#include "vboard/loader_board.h"

namespace {

using namespace loader_test;

constexpr char kFirmware[] = "/fw/kxpmu_fw.hex";
constexpr std::int64_t kPollNs = 100000000;  // the loader's 100 ms between USB-serial readings
constexpr std::int64_t kBluetoothRestartNs = 1500000000;
constexpr int kExitFailure = -1;  // process exit status 255

class FirmwareUpdate : public ::testing::Test {
 protected:
  explicit FirmwareUpdate(vboard::PeripheralOptions peripherals = {})
      : board_(options(peripherals)) {
    vboard::intel_hex::FirmwareLayout layout;
    layout.data_bytes = 96;
    firmware_ = vboard::intel_hex::make_firmware(layout);
    board_.board().write_file(kFirmware, firmware_);
  }

  static vboard::LoaderBoard::Options options(vboard::PeripheralOptions peripherals) {
    vboard::LoaderBoard::Options o;
    o.peripherals = peripherals;
    return o;
  }

  RunResult update() { return run_loader({kFirmware, "/dev/ttyUSB4", "115200"}); }

  // The loader thread's waits between USB-serial readings: after the device API's start-up,
  // whose last wait is the Bluetooth module's restart with its profile.
  int poll_sleeps() {
    const auto sleeps = board_.board().time().sleeps_of(pthread_self());
    const auto last = std::find_if(sleeps.rbegin(), sleeps.rend(), [](const auto& s) {
      return s.nanoseconds == kBluetoothRestartNs;
    });
    EXPECT_NE(last, sleeps.rend()) << "the Bluetooth module started";
    return static_cast<int>(std::count_if(last.base(), sleeps.end(), [](const auto& s) {
      return s.nanoseconds == kPollNs && !s.resumed;
    }));
  }

  bool api_stopped() {
    std::string pid;
    return !board_.board().read_file("/var/orv.pid", pid) &&
           API_IsInitialized(API_MODULE_EXTENDER) == 0;
  }

  std::string prefix() const {
    return "\nFile /fw/kxpmu_fw.hex, port=/dev/ttyUSB4, baudRate=115200\n" + api_start_lines();
  }

  std::size_t lines() const {
    return static_cast<std::size_t>(std::count(firmware_.begin(), firmware_.end(), '\n'));
  }

  vboard::LoaderBoard board_;
  std::string firmware_;
};

TEST_F(FirmwareUpdate, PowersTheEcpWaitsForThePortAndDownloads) {
  const RunResult run = update();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, prefix() + "POWER ECP ON - begin ... end\n" +
                            loaded_line(kFirmware, firmware_.size()) + port_line(run.descriptor) +
                            version_line(vboard::KxPmuController::Options{}.version_line) +
                            progress(lines(), " END\n"));
  EXPECT_TRUE(board_.peripherals().extender().ecp_powered());
  EXPECT_EQ(board_.peripherals().ecp_power_ons(), 1);
  // The lines come up 300 ms of board time after the power: three readings miss them.
  EXPECT_EQ(poll_sleeps(), 3);
  const auto stats = board_.controller()->statistics();
  EXPECT_EQ(stats.records_accepted, lines());
  EXPECT_TRUE(stats.end_acknowledged);
  EXPECT_TRUE(api_stopped());
}

// Without the GPIO driver no device-change signal ever comes, as a late one under a slow run
// may come after the first reading: the wait looks at the lines themselves, and the port is
// opened only once they are there.
TEST_F(FirmwareUpdate, TheWaitForThePortDoesNotDependOnTheDriversSignal) {
  board_.board().set_device_missing("/dev/gpio", true);
  const RunResult run = update();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(poll_sleeps(), 3);
  EXPECT_TRUE(board_.controller()->statistics().end_acknowledged);
}

// Where descriptor `fd` of this process leads.
std::string target_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[256] = {};
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n < 0 ? "(closed)" : std::string(target, static_cast<size_t>(n));
}

// Run with standard input, output and error closed, nothing the loader or the API opens may
// take their numbers: what is printed would reach a driver or the controller's line.
TEST_F(FirmwareUpdate, RunsWithTheStandardDescriptorsClosed) {
  std::string arguments[] = {"kxpmu_loader", kFirmware, "/dev/ttyUSB4", "115200"};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                  arguments[3].data(), nullptr};
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  const int status = orv::loader::run_loader(4, argv);
  std::string targets[3];
  for (int fd = 0; fd < 3; ++fd) targets[fd] = target_of(fd);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }

  EXPECT_EQ(status, 0);
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(targets[fd], "/dev/null") << fd;
  EXPECT_GE(board_.controller_line()->last_descriptor(), 3);
  EXPECT_EQ(board_.controller()->statistics().lines_received, 2 + lines()) << "only the protocol";
  for (const auto& frame : board_.pmu().frames()) EXPECT_TRUE(frame.valid);
  EXPECT_EQ(board_.pmu().bad_sizes(), 0);
}

TEST_F(FirmwareUpdate, ExternalUhfModeZeroIsSelectedAndRecordedWhileThePortOpens) {
  board_.peripherals().gpio().set_uhf_serial_mode(1);
  const RunResult run = update();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(board_.peripherals().gpio().uhf_serial_mode(), 0);
  EXPECT_EQ(board_.core().nor.contents(0x39197, 1).at(0), '0');
}

TEST_F(FirmwareUpdate, AFailingUhfSelectionDoesNotStopTheRun) {
  board_.peripherals().gpio().set_uhf_serial_mode(1);
  board_.peripherals().gpio().fail_requests(true);
  const RunResult run = update();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(board_.peripherals().gpio().uhf_serial_mode(), 1);
  EXPECT_EQ(board_.core().nor.contents(0x39197, 1).at(0), 0xFF) << "nothing recorded";
  EXPECT_TRUE(board_.controller()->statistics().end_acknowledged);
}

TEST_F(FirmwareUpdate, AnEcpPinStrappedAsInputEndsTheRun) {
  board_.peripherals().extender().force_inputs(vboard::ExtenderModel::kEcpPowerBit, 0);
  const RunResult run = update();
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_EQ(run.output, prefix() +
                            "POWER ECP ON - begin ... Power On ECP error - Can not force an "
                            "Extender GPIO input value\n");
  EXPECT_FALSE(board_.peripherals().extender().ecp_powered());
  EXPECT_EQ(board_.controller()->statistics().identity_queries, 0);
  EXPECT_TRUE(api_stopped());
}

TEST_F(FirmwareUpdate, AMissingExtenderEndsTheRun) {
  board_.board().set_device_missing("/dev/extender", true);
  const RunResult run = update();
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_EQ(run.output, prefix() +
                            "API_Extender_Init error (193)\n"
                            "POWER ECP ON - begin ... Power On ECP error - Error reading "
                            "from extender\n");
  EXPECT_TRUE(api_stopped());
}

TEST_F(FirmwareUpdate, AMalformedFileStartsAndStopsTheApiOnceAndSendsNothing) {
  board_.board().write_file(kFirmware, ":00000001\n");  // LF alone
  const RunResult run = update();
  EXPECT_EQ(run.status, kExitFailure);
  const std::string banner = std::string("orv_api ") + ORV_API_VERSION_TEXT + "\n";
  EXPECT_EQ(run.output.find(banner), run.output.rfind(banner)) << "started once";
  EXPECT_NE(run.output.find("Error in loading file /fw/kxpmu_fw.hex\n"), std::string::npos);
  EXPECT_EQ(board_.controller()->statistics().identity_queries, 0);
  EXPECT_EQ(board_.controller_line()->total_opens(), 0) << "the port was never opened";
  EXPECT_TRUE(api_stopped());
}

class FirmwareUpdateLinesPresent : public FirmwareUpdate {
 protected:
  FirmwareUpdateLinesPresent() : FirmwareUpdate(present()) {}
  static vboard::PeripheralOptions present() {
    vboard::PeripheralOptions p;
    p.usb_serial_present = true;
    return p;
  }
};

TEST_F(FirmwareUpdateLinesPresent, NoWaitWhenThePortIsAlreadyThere) {
  const RunResult run = update();
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("POWER ECP ON - begin ... end\n"), std::string::npos);
  EXPECT_EQ(poll_sleeps(), 0);
}

class FirmwareUpdateLinesNever : public FirmwareUpdate {
 protected:
  FirmwareUpdateLinesNever() : FirmwareUpdate(never()) {}
  static vboard::PeripheralOptions never() {
    vboard::PeripheralOptions p;
    p.usb_serial_follows_ecp = false;
    return p;
  }
};

TEST_F(FirmwareUpdateLinesNever, SeventyReadingsThenTheRunEnds) {
  const RunResult run = update();
  EXPECT_EQ(run.status, kExitFailure);
  EXPECT_EQ(run.output, prefix() + "POWER ECP ON - begin ... USBserial state Not Available\n");
  EXPECT_EQ(poll_sleeps(), 70);
  EXPECT_EQ(board_.controller()->statistics().identity_queries, 0);
  EXPECT_TRUE(api_stopped());
}

}  // namespace
