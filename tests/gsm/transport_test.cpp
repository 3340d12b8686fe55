// The AT command transport against the modem model: the waits in board time, error answers,
// answers split, noisy or late, data mode's refusal of commands, the WIP error numbers.
#include <cstring>
#include <string>

#include "gsm/gsm_state.h"
#include "gsm/gsm_transport.h"
#include "gsm_fixture.h"

namespace gsm_test {
namespace {

using vboard::Match;
using vboard::Override;

using GsmTransport = GsmTest;

// Copies the stored answer into a buffer of API_GSM_RESPONSE_SIZE and keeps exactly the reported
// length, so embedded "\r\n" pairs survive; a failing call is recorded but still yields a string.
std::string response() {
  char answer[API_GSM_RESPONSE_SIZE];
  std::int32_t length = 0;
  EXPECT_EQ(API_GSM_GetResponse(answer, sizeof answer, &length), API_ERR_NO_ERROR);
  return std::string(answer, static_cast<std::size_t>(length));
}

// The answer is suppressed entirely. Comparing exact board time shows the wait neither ends early
// nor sleeps past its last look.
TEST_F(GsmTransport, ASilentModemGives24AfterTheWholeWait) {
  start();
  modem.engine().override_answer(Match::exact("AT+CSQ"), Override::silence());
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_TIMEOUT);
  // 101 looks, 100 ms apart: 10.1 s of board time.
  EXPECT_EQ(board_ns() - before, std::chrono::nanoseconds(10100ms).count());
  // Only the one command reaches the modem: a timeout does not resend it.
  EXPECT_EQ(commands_since_start(), std::vector<std::string>{"AT+CSQ"});
}

// A plain "ERROR" maps back to API_ERR_GSM_ACK. After AT+CMEE=1 makes the modem send "+CME ERROR:
// 812", the same code maps to API_ERR_WIP_BEARER_GPRS_FAILURE; number 3 and a timeout pass through
// unchanged.
TEST_F(GsmTransport, AnErrorAnswerGives92AtTheFirstLookAndTheNumberMapsToItsWipCode) {
  start();
  modem.fail_command(Match::exact("AT+WIPCFG=1"), 812);
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_SendCommand("AT+WIPCFG=1\r"), API_ERR_GSM_ACK);
  // The error is seen at the first look, one 100 ms step after sending.
  EXPECT_EQ(board_ns() - before, std::chrono::nanoseconds(100ms).count());
  EXPECT_EQ(orv::gsm::gsm_map_wip_error(API_ERR_GSM_ACK), API_ERR_GSM_ACK);  // plain "ERROR"

  EXPECT_EQ(API_GSM_SendCommand("AT+CMEE=1\r"), API_ERR_NO_ERROR);
  modem.fail_command(Match::exact("AT+WIPCFG=1"), 812);
  EXPECT_EQ(API_GSM_SendCommand("AT+WIPCFG=1\r"), API_ERR_GSM_ACK);
  EXPECT_EQ(response(), "\r\n+CME ERROR: 812\r\n");
  EXPECT_EQ(orv::gsm::gsm_map_wip_error(API_ERR_GSM_ACK), API_ERR_WIP_BEARER_GPRS_FAILURE);
  EXPECT_EQ(orv::gsm::gsm_map_wip_error(API_ERR_TIMEOUT), API_ERR_TIMEOUT);
  modem.fail_command(Match::exact("AT+WIPCFG=1"), 3);
  EXPECT_EQ(API_GSM_SendCommand("AT+WIPCFG=1\r"), API_ERR_GSM_ACK);
  EXPECT_EQ(orv::gsm::gsm_map_wip_error(API_ERR_GSM_ACK), API_ERR_GSM_ACK);
}

// The same answer must be found when it arrives one byte per read, split at offsets 3, 20 and 22,
// after NUL, 0xFF and a stray line end, or 9 s late, inside the 10.1 s wait.
TEST_F(GsmTransport, AnswersSplitAtAnyByteOrAfterNoiseStillCount) {
  start();
  modem.handle("AT+CGSN", [](GsmModem::Context& c) { c.line("351234567890123").line("OK"); });
  const struct {
    const char* name;
    Override how;
  } cases[] = {
      {"byte by byte", Override::usual().byte_by_byte()},
      {"split in OK", Override::usual().split_at({3, 20, 22})},
      {"noise first", Override::usual().noise_before(std::string("\x00\xff\r\n?", 5))},
      {"later within the wait", Override::usual().delayed(9s)},
  };
  for (const auto& c : cases) {
    modem.engine().override_answer(Match::exact("AT+CGSN"), c.how);
    EXPECT_EQ(API_GSM_SendCommand("AT+CGSN\r"), API_ERR_NO_ERROR) << c.name;
    // find rather than equality, since the noise case leaves extra bytes before the answer.
    EXPECT_NE(response().find("351234567890123\r\n\r\nOK\r\n"), std::string::npos) << c.name;
  }
}

// The 15 s delay outlasts the 10.1 s wait. The late "OK" then arrives while AT+CREG? waits and
// must not complete it, and the following "AT" gets exactly its own "\r\nOK\r\n" with nothing left
// over.
TEST_F(GsmTransport, ALateAnswerNeverSatisfiesTheNextCommandsWait) {
  start();
  modem.handle("AT+CSQ", [](GsmModem::Context& c) { c.line("+CSQ: 20,0").line("OK"); });
  modem.engine().override_answer(Match::exact("AT+CSQ"), Override::usual().delayed(15s));
  modem.engine().override_answer(Match::exact("AT+CREG?"), Override::silence());
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_TIMEOUT);
  // The modem answers the late query while the next command waits: that "OK" is not its own.
  EXPECT_EQ(API_GSM_SendCommand("AT+CREG?\r"), API_ERR_TIMEOUT);
  // Two silent commands in a row are not chased: the next answer is the next command's.
  EXPECT_EQ(API_GSM_SendCommand("AT\r"), API_ERR_NO_ERROR);
  EXPECT_EQ(response(), "\r\nOK\r\n");

  // A late "ERROR" does not fail the next command either.
  modem.fail_command(Match::exact("AT+COPS?"));
  // The 12 s delay also outlasts the wait, so the late "ERROR" lands after AT+COPS? has timed out.
  modem.engine().override_answer(Match::exact("AT+COPS?"), Override::usual().delayed(12s));
  EXPECT_EQ(API_GSM_SendCommand("AT+COPS?\r"), API_ERR_TIMEOUT);
  EXPECT_EQ(API_GSM_SendCommand("AT\r"), API_ERR_NO_ERROR);
}

// During a call, gsm_send refuses an ordinary command before any write, so the write count stays
// the same. "AT\r" is written and reaches the remote side as call data.
TEST_F(GsmTransport, InDataModeOnlyTheEscapeTextsAreWritten) {
  connect_call();
  const std::uint32_t writes = board.calls(vboard::SeamCall::kWrite);
  EXPECT_EQ(orv::gsm::gsm_send("AT+CSQ\r"), API_ERR_GSM_INVALID_MODE);
  EXPECT_EQ(board.calls(vboard::SeamCall::kWrite), writes);
  EXPECT_EQ(orv::gsm::gsm_send("AT\r"), API_ERR_NO_ERROR);
  ASSERT_TRUE(modem.remote().wait_for_received(3, 5000ms));
  EXPECT_EQ(modem.remote().received(), "AT\r");  // data for the remote, in data mode
}

// A zero or negative wait returns API_ERR_TIMEOUT at once, and board time does not move.
TEST_F(GsmTransport, WaitsOfZeroAndNegativeSecondsDoNotSleep) {
  start();
  const std::int64_t before = board_ns();
  EXPECT_EQ(orv::gsm::gsm_wait_for("NOTHERE", 0), API_ERR_TIMEOUT);
  EXPECT_EQ(orv::gsm::gsm_wait_for("OK", -1), API_ERR_TIMEOUT);
  EXPECT_EQ(board_ns(), before);
}

// A short write of 2 bytes and an I/O error both give API_ERR_GSM_WRITE.
TEST_F(GsmTransport, AWriteFaultIs85) {
  start();
  modem.line().fail_writes(vboard::WriteFault::short_write(2));
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_GSM_WRITE);
  modem.line().fail_writes(vboard::WriteFault::io_error());
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_GSM_WRITE);
}

// A 10000-byte line overflows the buffer. The stored answer stays at least one byte short of it
// and keeps its tail, so the closing "\r\nOK\r\n" is still there.
TEST_F(GsmTransport, AnAnswerLargerThanTheBufferKeepsItsEnd) {
  start();
  const std::string listing(10000, 'x');
  modem.handle("AT+LIST", [&listing](GsmModem::Context& c) { c.line(listing).line("OK"); });
  EXPECT_EQ(API_GSM_SendCommand("AT+LIST\r"), API_ERR_NO_ERROR);
  const std::string answer = response();
  EXPECT_LE(answer.size(), static_cast<std::size_t>(API_GSM_RESPONSE_SIZE - 1));
  EXPECT_EQ(answer.substr(answer.size() - 6), "\r\nOK\r\n");
}

TEST_F(GsmTransport, TheCallbackAndTheAnswerCopyRefuseNull) {
  // The lambda has no capture, so it can convert to GsmEventCallback; the counter is static for
  // that reason. A rejected null callback leaves the earlier one installed.
  static int calls = 0;
  const GsmEventCallback first = [] { ++calls; };
  ASSERT_EQ(API_GSM_SetCallback(first), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GSM_SetCallback(nullptr), API_ERR_GSM_NULL_CALLBACK);
  EXPECT_EQ(orv::gsm::state().event_callback.load(), first);
  // A null buffer or a size of 0 is refused. A 1-byte buffer gets only the terminating '\0', and a
  // null length pointer is accepted.
  EXPECT_EQ(API_GSM_GetResponse(nullptr, 10, nullptr), API_ERR_INVALID_PARAMETERS);
  char one = 'x';
  EXPECT_EQ(API_GSM_GetResponse(&one, 0, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_GSM_GetResponse(&one, 1, nullptr), API_ERR_NO_ERROR);
  EXPECT_EQ(one, '\0');
  EXPECT_EQ(API_GSM_SendCommand(nullptr), API_ERR_INVALID_PARAMETERS);
}

// The PMU state is reported as 1 when powered, and PMU write and short-read faults come back as
// the SPI error codes.
TEST_F(GsmTransport, PowerOperationsPassPmuFailuresOn) {
  std::int32_t value = -1;
  pmu.set_gsm_power(true);
  EXPECT_EQ(API_GSM_GetPmuState(&value), API_ERR_NO_ERROR);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(API_GSM_GetPmuState(nullptr), API_ERR_INVALID_PARAMETERS);
  pmu.inject_fault(vboard::PmuFault::kFailedWrite);
  EXPECT_EQ(API_GSM_SetPower(1), API_ERR_SPI_WRITE);
  pmu.inject_fault(vboard::PmuFault::kShortRead);
  EXPECT_EQ(API_GSM_SetModuleSignal(1), API_ERR_SPI_READ);
  // An asserted signal is left alone: no switch, no 8 s wait.
  pmu.set_gsm_signal(1);
  pmu.clear_frames();
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_SetModuleSignal(1), API_ERR_NO_ERROR);
  EXPECT_EQ(pmu.frame_bytes().size(), 1U);
  EXPECT_LT(board_ns() - before, std::chrono::nanoseconds(1s).count());
}

}  // namespace
}  // namespace gsm_test
