// The modem model on its own, driven as a driver would through the seam: the PMU's requests
// power and start it, a client talks to its line.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sys.h"
#include "support/line_client.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/gsm_modem.h"
#include "vboard/pmu_model.h"

namespace {

using namespace std::chrono_literals;
using testing_support::board_sleep_ms;
using vboard::GsmModem;

class GsmModemModel : public ::testing::Test {
 protected:
  GsmModemModel() : pmu_fd(orv::sys::open("/dev/pmu", O_RDWR)) {}
  ~GsmModemModel() override { orv::sys::close(pmu_fd); }

  void pmu_request(std::uint8_t command, std::uint8_t argument) {
    const std::uint8_t frame[4] = {0x02, command, argument,
                                   static_cast<std::uint8_t>(0x02 ^ command ^ argument)};
    ASSERT_EQ(orv::sys::write(pmu_fd, frame, sizeof frame), 4);
    std::uint8_t answer[4];
    ASSERT_EQ(orv::sys::read(pmu_fd, answer, sizeof answer), 4);
  }
  // Power on, then the module signal held for `pulse_ms` of board time.
  void power_and_pulse(int pulse_ms) {
    pmu_request(0xA4, 1);
    pmu_request(0xA2, 1);
    board_sleep_ms(pulse_ms);
    pmu_request(0xA2, 0);
    board_sleep_ms(10);
  }
  void TearDown() override {
    if (HasFailure()) std::cout << modem.engine().transcript();
  }

  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  GsmModem modem{board, pmu};
  int pmu_fd;
  testing_support::LineClient client{"/dev/ttyS1"};
};

TEST_F(GsmModemModel, SilentUntilPoweredAndPulsedLongEnough) {
  client.send("AT\r");
  EXPECT_EQ(client.poll_for("OK", 5), 0);
  power_and_pulse(500);  // too short to start it
  client.send("AT\r");
  EXPECT_EQ(client.poll_for("OK", 5), 0);
  EXPECT_FALSE(modem.started());
  power_and_pulse(1000);
  EXPECT_TRUE(modem.started());
  client.forget_received();
  client.send("AT\r");
  EXPECT_EQ(client.poll_for("OK", 5), 1);
  EXPECT_EQ(client.received(), "AT\r\r\nOK\r\n");  // echoed, then framed
  const auto pulses = modem.signal_pulses();
  ASSERT_EQ(pulses.size(), 2U);
  EXPECT_EQ(pulses[0], 500ms);
  EXPECT_EQ(pulses[1], 1000ms);

  // Power off: silent again.
  pmu_request(0xA5, 1);
  board_sleep_ms(10);
  client.forget_received();
  client.send("AT\r");
  EXPECT_EQ(client.poll_for("OK", 5), 0);
  EXPECT_TRUE(client.received().empty());
}

TEST_F(GsmModemModel, ErrorsFollowTheCmeSetting) {
  power_and_pulse(1000);
  client.send("ATE0\r");
  ASSERT_EQ(client.poll_for("OK", 5), 1);
  modem.fail_command(vboard::Match::exact("AT+CFUN=1"), 10, 2);
  client.forget_received();
  client.send("AT+CFUN=1\r");
  EXPECT_EQ(client.poll_for("ERROR", 5), 1);
  EXPECT_EQ(client.received(), "\r\nERROR\r\n");
  client.send("AT+CMEE=1\r");
  ASSERT_EQ(client.poll_for("OK", 5), 1);
  client.forget_received();
  client.send("AT+CFUN=1\r");
  EXPECT_EQ(client.poll_for("ERROR", 5), 1);
  EXPECT_EQ(client.received(), "\r\n+CME ERROR: 10\r\n");
  client.forget_received();
  client.send("AT+CFUN=1\r");
  EXPECT_EQ(client.poll_for("OK", 5), 1);
}

TEST_F(GsmModemModel, TheEscapeNeedsItsGuardTimesElseItIsData) {
  power_and_pulse(1000);
  client.send("ATE0\r");
  ASSERT_EQ(client.poll_for("OK", 5), 1);
  modem.set_dial_outcome({GsmModem::DialResult::kConnect, 100ms, ""});
  client.send("ATD1\r");
  ASSERT_EQ(client.poll_for("CONNECT\r\n", 5), 1);
  // "+++" right after data stays data, and so does "+++" followed at once by more.
  client.send("x+++");
  board_sleep_ms(1500);
  client.send("+++y");
  board_sleep_ms(1500);
  EXPECT_EQ(modem.remote().received(), "x++++++y");
  EXPECT_EQ(modem.engine().escapes_taken(), 0);
  // With a second of silence on each side it is the escape.
  client.forget_received();
  client.send("+++");
  EXPECT_EQ(client.poll_for("OK", 15), 10);
  EXPECT_FALSE(modem.engine().data_mode());
  // ATO goes back to the call; the remote's hang-up says NO CARRIER.
  client.send("ATO\r");
  ASSERT_EQ(client.poll_for("CONNECT", 5), 1);
  EXPECT_TRUE(modem.engine().data_mode());
  ASSERT_TRUE(modem.remote().hang_up());
  EXPECT_EQ(client.poll_for("NO CARRIER", 5), 1);
  client.forget_received();
  client.send("ATO\r");
  EXPECT_EQ(client.poll_for("NO CARRIER", 5), 1);
}

}  // namespace
