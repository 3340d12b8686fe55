// Circuit-switched calls against the modem model: dial outcomes, refused numbers, the call's
// data both ways, commands in the middle of a call, the call's end, and the NOR settings.
#include <algorithm>
#include <atomic>
#include <thread>

#include "gsm/gsm_state.h"
#include "gsm_fixture.h"
#include "orv/api_nor.h"
#include "support/line_client.h"
#include "vboard/core_devices.h"

namespace gsm_test {
namespace {

// Shared by every test that registers count_callback. Each of them sets it back to zero before
// registering, so counts from an earlier test never carry over.
std::atomic<int> g_callbacks{0};
void count_callback() { g_callbacks.fetch_add(1); }

using GsmCall = GsmTest;

// One row of the dial table: the modem's outcome, the code the blocking dial must return, the
// board milliseconds the dial takes, and whether an "ATH" must follow.
struct DialCase {
  const char* name;
  GsmModem::DialResult result;
  std::int32_t code;
  std::int64_t board_ms;  // from the dial to its result
  bool hangs_up;
};

// gtest prints a parameter through this, so a failing case shows only its name, such as "Busy",
// instead of its raw bytes.
void PrintTo(const DialCase& c, std::ostream* out) { *out << c.name; }

class GsmDial : public GsmTest, public ::testing::WithParamInterface<DialCase> {};

// Board time makes the delays exact. A 3 s outcome takes the 100 ms start-up look plus three
// one-second polls, 3100 ms. A silent modem takes that look, 30 polls and the first look after
// "ATH": 100 + 30000 + 100 = 30200 ms.
TEST_P(GsmDial, TheOutcomeDecidesTheResultAfterItsDelay) {
  const DialCase& dial = GetParam();
  start();
  g_callbacks = 0;
  ASSERT_EQ(API_GSM_SetCallback(&count_callback), API_ERR_NO_ERROR);
  // The outcome arrives 3 s of board time after the modem takes the dial command.
  modem.set_dial_outcome({dial.result, 3s, "9600"});
  // The time is taken after start() and the callback registration, so only the dial's own waits
  // are measured.
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_CSD_Dial("+4912345"), dial.code);
  // The start-up status check (one 100 ms look), then one poll a second.
  EXPECT_EQ((board_ns() - before) / 1000000, dial.board_ms);
  const std::vector<std::string> sent = commands_since_start();
  // Every dial begins with the "AT+WSTR=1" status check. Only a timed-out dial adds "ATH", because
  // nothing else leaves a dial pending on the modem.
  const std::vector<std::string> expected =
      dial.hangs_up ? std::vector<std::string>{"AT+WSTR=1", "ATD+4912345", "ATH"}
                    : std::vector<std::string>{"AT+WSTR=1", "ATD+4912345"};
  EXPECT_EQ(sent, expected);
  // Only a connection leaves the modem in data mode, fires the callback exactly once and marks the
  // call active. Every refused outcome leaves all three untouched.
  EXPECT_EQ(modem.engine().data_mode(), dial.code == API_ERR_NO_ERROR);
  EXPECT_EQ(g_callbacks.load(), dial.code == API_ERR_NO_ERROR ? 1 : 0);
  EXPECT_EQ(orv::gsm::state().csd_active.load(), dial.code == API_ERR_NO_ERROR ? 1 : 0);
}

// The name generator turns each row's name into the test's suffix, so the run lists, for example,
// Outcomes/GsmDial.TheOutcomeDecidesTheResultAfterItsDelay/NoCarrier.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, GsmDial,
    ::testing::Values(
        DialCase{"Connect", GsmModem::DialResult::kConnect, API_ERR_NO_ERROR, 3100, false},
        DialCase{"Busy", GsmModem::DialResult::kBusy, API_ERR_CSD_BUSY, 3100, false},
        DialCase{"NoAnswer", GsmModem::DialResult::kNoAnswer, API_ERR_CSD_NO_ANSWER, 3100, false},
        DialCase{"NoCarrier", GsmModem::DialResult::kNoCarrier, API_ERR_CSD_NO_CARRIER, 3100,
                 false},
        // Silence, and an "ERROR" that names no outcome: 30 polls, then "ATH" (no escape: the
        // modem is in command mode) and its first look at the answer.
        DialCase{"Silence", GsmModem::DialResult::kNothing, API_ERR_CSD_DIAL_TIMEOUT, 30200, true},
        DialCase{"Error", GsmModem::DialResult::kError, API_ERR_CSD_DIAL_TIMEOUT, 30200, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The call connects 200 ms after the dial, which follows the 100 ms start-up look. The remote's
// hang-up is posted for 310 ms, 10 ms after the connect. The dial must report NO CARRIER instead
// of success, and the state must show no call and command mode.
TEST_F(GsmCall, ACallThatEndsInItsFirstSecondLeavesNoConnection) {
  start();
  modem.set_dial_outcome({GsmModem::DialResult::kConnect, 200ms, ""});
  // The remote hangs up as soon as the call is up.
  modem.engine().post([](GsmModem::Context& c) { c.module().remote().hang_up(); },
                      100ms + 200ms + 10ms);
  EXPECT_EQ(API_GSM_CSD_Dial("123"), API_ERR_CSD_NO_CARRIER);
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 0);
  EXPECT_EQ(orv::gsm::state().command_mode.load(), 1);
  char byte = 0;
  std::int32_t count = 7;
  EXPECT_EQ(API_GSM_CSD_Read(&byte, 1, &count), API_ERR_CSD_NO_CONNECTION);
  // The modem is in command mode: the next command needs no escape.
  const std::size_t escapes = static_cast<std::size_t>(modem.engine().escapes_taken());
  EXPECT_EQ(API_GSM_SendCommand("AT\r"), API_ERR_NO_ERROR);
  EXPECT_EQ(static_cast<std::size_t>(modem.engine().escapes_taken()), escapes);
  EXPECT_EQ(commands_since_start().back(), "AT");
}

// Each refused number holds a character that could end or extend the dial command (CR, LF, ';',
// '"', a space), or is empty, or is one character too long. Both dial calls and the null pointer
// are refused before anything reaches the modem.
TEST_F(GsmCall, NumbersThatCouldCarryACommandAreRefusedWithNothingSent) {
  start();
  const std::string too_long(1020, '1');
  for (const char* number :
       {"12\r34", "12\n34", "12;", "\"12\"", "12\rATH", "", "12 34", too_long.c_str()}) {
    EXPECT_EQ(API_GSM_CSD_Dial(number), API_ERR_INVALID_PARAMETERS) << number;
    EXPECT_EQ(API_GSM_CSD_DialNoWait(number), API_ERR_INVALID_PARAMETERS) << number;
  }
  EXPECT_EQ(API_GSM_CSD_Dial(nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_TRUE(commands_since_start().empty());
  // The longest number that fits the command buffer, with every dial character, goes out.
  std::string longest = "0123456789+*#ABCDabcd,WwPpTt";
  // Padding with '5' keeps every dial character at the front while reaching the longest length
  // accepted.
  longest.resize(1019, '5');
  modem.set_dial_outcome({GsmModem::DialResult::kBusy, 1s, ""});
  EXPECT_EQ(API_GSM_CSD_Dial(longest.c_str()), API_ERR_CSD_BUSY);
  // The modem saw the whole number unchanged, so neither length nor any dial character was cut or
  // escaped.
  EXPECT_EQ(modem.last_number(), longest);
}

// DialNoWait returns at once. A poll before the 2 s outcome reports no connection yet, and one
// after 2500 ms of board time reports the call up.
TEST_F(GsmCall, DialWithoutWaitingThenPoll) {
  start();
  modem.set_dial_outcome({GsmModem::DialResult::kConnect, 2s, "9600"});
  ASSERT_EQ(API_GSM_CSD_DialNoWait("555"), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GSM_CSD_PollDial(0), API_ERR_CSD_NO_CONNECTION);
  testing_support::board_sleep_ms(2500);
  EXPECT_EQ(API_GSM_CSD_PollDial(0), API_ERR_NO_ERROR);
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 1);

  // A dial still pending is hung up when asked.
  ASSERT_EQ(API_GSM_CSD_HangUp(), API_ERR_NO_ERROR);
  // A silent outcome leaves the dial pending, so PollDial here gives a timeout and the pending
  // dial is ended with "ATH".
  modem.set_dial_outcome({GsmModem::DialResult::kNothing, 1s, ""});
  ASSERT_EQ(API_GSM_CSD_DialNoWait("555"), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GSM_CSD_PollDial(1), API_ERR_CSD_DIAL_TIMEOUT);
  EXPECT_EQ(commands_since_start().back(), "ATH");
}

// call_data mixes modem words and "+++" into the bytes. Data that arrive unchanged, with no escape
// and no lost byte, show that neither direction mistook call data for the modem speaking.
TEST_F(GsmCall, SixtyFourKibibytesEachWayArriveUnchanged) {
  connect_call();
  const std::string up = call_data(64 * 1024, 1);
  const std::string down = call_data(64 * 1024, 2);
  std::string received;
  std::int32_t read_rc = API_ERR_NO_ERROR;
  // The reader starts first because read_call blocks until all 64 KiB have come, and the ring must
  // drain while the remote pushes its 1000-byte pieces.
  std::thread reader([&] { received = read_call(down.size(), &read_rc); });
  for (std::size_t at = 0; at < down.size(); at += 1000) {
    ASSERT_TRUE(modem.remote().push(down.substr(at, 1000)));
  }
  for (std::size_t at = 0; at < up.size(); at += 4096) {
    ASSERT_EQ(write_call(up.substr(at, 4096)), API_ERR_NO_ERROR);
  }
  reader.join();
  EXPECT_EQ(read_rc, API_ERR_NO_ERROR);
  // The strings are compared with == so a failure prints only the size, not 64 KiB of bytes.
  EXPECT_TRUE(received == down) << "received " << received.size() << " bytes";
  ASSERT_TRUE(modem.remote().wait_for_received(up.size(), 5000ms));
  EXPECT_TRUE(modem.remote().received() == up);
  EXPECT_EQ(modem.engine().escapes_taken(), 0);
  EXPECT_EQ(orv::gsm::state().lost_bytes.load(), 0U);
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 1);
}

TEST_F(GsmCall, ACommandPausesTheCallAndTheBufferedDataStay) {
  connect_call();
  modem.handle("AT+CSQ", [](GsmModem::Context& c) { c.line("+CSQ: 20,0").line("OK"); });
  ASSERT_TRUE(modem.remote().push("before the query "));
  ASSERT_TRUE(testing_support::wait_until([] {
    std::lock_guard<std::mutex> lock(orv::gsm::state().ring_mutex);
    // 17 is the length of "before the query ". Waiting until the task has moved those bytes into
    // the ring makes them the data that must survive the command's pause.
    return orv::gsm::state().ring.size() == 17;
  }));
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_NO_ERROR);
  char answer[64];
  std::int32_t length = 0;
  ASSERT_EQ(API_GSM_GetResponse(answer, sizeof answer, &length), API_ERR_NO_ERROR);
  EXPECT_NE(std::string(answer, static_cast<std::size_t>(length)).find("+CSQ: 20,0"),
            std::string::npos);
  // The guard time, the escape's "OK" a guard time after "+++", "AT", the query, "ATO".
  EXPECT_EQ(modem.engine().escapes_taken(), 1);
  EXPECT_EQ(commands_since_start(),
            (std::vector<std::string>{"AT+WSTR=1", "ATD0123456789", "AT", "AT+CSQ", "ATO"}));
  // The pause holds at least two guard times, one before "+++" and one before the modem's "OK",
  // each 1 s here.
  EXPECT_GE(board_ns() - before, std::chrono::nanoseconds(2s).count());
  EXPECT_TRUE(modem.engine().data_mode());

  ASSERT_TRUE(modem.remote().push("and after it"));
  // 29 bytes is 17 from before the query plus the 12 of "and after it", read back as one stream in
  // order.
  EXPECT_EQ(read_call(29), "before the query and after it");
  EXPECT_EQ(write_call("still a call"), API_ERR_NO_ERROR);
  ASSERT_TRUE(modem.remote().wait_for_received(12, 5000ms));
  EXPECT_EQ(modem.remote().received(), "still a call");
}

// The escape handler does nothing, so the modem never answers "+++" and stays in data mode.
TEST_F(GsmCall, AnUnansweredEscapeMakesTwoAttemptsAndGives24) {
  connect_call();
  modem.engine().on_escape([](GsmModem::Context&) {});  // the modem stays in data mode
  const std::int64_t before = board_ns();
  EXPECT_EQ(API_GSM_SendCommand("AT+CSQ\r"), API_ERR_TIMEOUT);
  // 1 s guard, then twice: "OK" 3.1 s, "+++" 1.1 s, "AT" and "OK" 2.1 s.
  EXPECT_EQ((board_ns() - before) / 1000000, 1000 + 2 * (3100 + 1100 + 2100));
  EXPECT_EQ(modem.engine().escapes_taken(), 2);
  // The "AT" of each attempt went to the remote as data; the query was never sent.
  EXPECT_EQ(modem.remote().received(), "AT\rAT\r");
  // After both failed attempts the module still counts itself in data mode, matching the modem.
  EXPECT_EQ(orv::gsm::state().command_mode.load(), 0);
}

// The data that came before "NO CARRIER" are delivered first. The read then reports the lost
// connection, and from then on writes are refused.
TEST_F(GsmCall, DataAndTheEndOfTheCallInOneReadThenEnd89) {
  connect_call();
  // One write of the modem: the last data and its end line.
  modem.engine().on_remote_hang_up(
      [](GsmModem::Context& c) { c.raw("last bytes\r\n").line("NO CARRIER"); });
  ASSERT_TRUE(modem.remote().hang_up());
  std::int32_t rc = API_ERR_NO_ERROR;
  EXPECT_EQ(read_call(100, &rc), "last bytes\r\n");
  EXPECT_EQ(rc, API_ERR_GSM_CONNECTION);
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 0);
  std::int32_t written = 0;
  EXPECT_EQ(API_GSM_CSD_Write("x", 1, &written), API_ERR_CSD_NO_CONNECTION);
  // Command mode: no escape for the next command.
  EXPECT_EQ(API_GSM_SendCommand("AT\r"), API_ERR_NO_ERROR);
  EXPECT_EQ(modem.engine().escapes_taken(), 0);
}

TEST_F(GsmCall, ABurstOfSeveralRingsWithASlowReaderArrivesWhole) {
  connect_call();
  // The burst is 5 × 4096 + 123 = 20603 bytes.
  const std::string burst = call_data(5 * 4096 + 123, 3);
  ASSERT_TRUE(modem.remote().push(burst));
  // A slow reader: small reads, each once the task has stopped reading on a full ring.
  std::string received;
  std::vector<char> buffer(100);
  int held_back = 0;
  while (received.size() < burst.size()) {
    // held_back is counted inside the wait to prove the ring filled at least once. The second
    // condition ends the wait once the ring already holds all that is left, since the task then
    // has no reason to hold back and the wait would otherwise time out.
    ASSERT_TRUE(testing_support::wait_until([&] {
      orv::gsm::GsmState& gsm = orv::gsm::state();
      std::lock_guard<std::mutex> lock(gsm.ring_mutex);
      held_back += gsm.task_held_back ? 1 : 0;
      return gsm.task_held_back || gsm.ring.size() >= burst.size() - received.size();
    }));
    std::int32_t n = 0;
    ASSERT_EQ(API_GSM_CSD_Read(buffer.data(), 100, &n), API_ERR_NO_ERROR);
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(received == burst);
  EXPECT_GT(held_back, 0);
  EXPECT_EQ(orv::gsm::state().lost_bytes.load(), 0U);
}

TEST_F(GsmCall, HangUpEndsTheCallAndWakesABlockedReader) {
  connect_call();
  std::int32_t rc = API_ERR_NO_ERROR;
  std::thread reader([&] { read_call(1, &rc); });
  // The reader must be blocked before the hang-up, so the test covers waking a waiting reader, not
  // refusing a new read.
  ASSERT_TRUE(testing_support::wait_until([] {
    std::lock_guard<std::mutex> lock(orv::gsm::state().ring_mutex);
    return orv::gsm::state().readers_waiting == 1;
  }));
  EXPECT_EQ(API_GSM_CSD_HangUp(), API_ERR_NO_ERROR);
  reader.join();
  EXPECT_EQ(rc, API_ERR_GSM_CONNECTION);
  EXPECT_FALSE(modem.engine().link_open());
  // Ending the call costs one escape out of data mode before "ATH" is sent.
  EXPECT_EQ(modem.engine().escapes_taken(), 1);
  EXPECT_EQ(commands_since_start().back(), "ATH");
}

TEST_F(GsmCall, SwitchingTheModemOffEndsTheCallForABlockedReader) {
  connect_call();
  std::int32_t rc = API_ERR_NO_ERROR;
  std::thread reader([&] { read_call(1, &rc); });
  ASSERT_TRUE(testing_support::wait_until([] {
    std::lock_guard<std::mutex> lock(orv::gsm::state().ring_mutex);
    return orv::gsm::state().readers_waiting == 1;
  }));
  EXPECT_EQ(API_GSM_SetPower(0), API_ERR_NO_ERROR);
  reader.join();
  EXPECT_EQ(rc, API_ERR_GSM_CONNECTION);
  // The modem's power goes off after SetPower returns, so that is awaited instead of checked at
  // once.
  EXPECT_TRUE(testing_support::wait_until([&] { return !modem.powered(); }));
}

TEST_F(GsmCall, CleanupWithABlockedReaderThenASecondStart) {
  connect_call();
  std::int32_t rc = API_ERR_NO_ERROR;
  std::thread reader([&] { read_call(1, &rc); });
  ASSERT_TRUE(testing_support::wait_until([] {
    std::lock_guard<std::mutex> lock(orv::gsm::state().ring_mutex);
    return orv::gsm::state().readers_waiting == 1;
  }));
  EXPECT_EQ(API_GSM_Cleanup(), API_ERR_NO_ERROR);
  reader.join();
  EXPECT_EQ(rc, API_ERR_GSM_CONNECTION);
  // Cleanup woke the reader and left the modem's line closed.
  EXPECT_EQ(modem.line().open_count(), 0);

  ::testing::internal::CaptureStdout();
  // Initialize is called directly, without start(), so the task made once in the first start()
  // serves the second start too.
  EXPECT_EQ(API_GSM_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Modem ready\r");
  modem.set_dial_outcome({GsmModem::DialResult::kConnect, 1s, "9600"});
  EXPECT_EQ(API_GSM_CSD_Dial("1"), API_ERR_NO_ERROR);
  ASSERT_TRUE(modem.remote().push("second call"));
  EXPECT_EQ(read_call(11), "second call");
}

TEST_F(GsmCall, TheLineGoingAwayEndsTheCallWithoutSpinning) {
  connect_call();
  ASSERT_TRUE(modem.remote().push("before"));
  ASSERT_TRUE(testing_support::wait_until([] {
    std::lock_guard<std::mutex> lock(orv::gsm::state().ring_mutex);
    return orv::gsm::state().ring.size() == 6;
  }));
  // The line goes away with "before" already buffered. Those 6 bytes are still delivered, and only
  // then does the connection error come.
  modem.engine().hang_up_line();
  std::int32_t rc = API_ERR_NO_ERROR;
  EXPECT_EQ(read_call(100, &rc), "before");
  EXPECT_EQ(rc, API_ERR_GSM_CONNECTION);
  // The task stopped reading: few seam calls from now on.
  const std::uint32_t polls = board.calls(vboard::SeamCall::kPoll);
  const std::uint32_t reads = board.calls(vboard::SeamCall::kRead);
  // A wall-clock sleep, because this watches the task thread's seam calls, not board time.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(board.calls(vboard::SeamCall::kPoll), polls);
  EXPECT_EQ(board.calls(vboard::SeamCall::kRead), reads);
  EXPECT_EQ(API_GSM_Cleanup(), API_ERR_NO_ERROR);
}

TEST_F(GsmCall, WritesThatTheLineRefusesAreWriteFailures) {
  connect_call();
  std::int32_t written = -1;
  // A short write of 3 of the 6 bytes counts as a write failure, yet written still reports the 3
  // bytes that went out.
  modem.line().fail_writes(vboard::WriteFault::short_write(3));
  EXPECT_EQ(API_GSM_CSD_Write("abcdef", 6, &written), API_ERR_GSM_WRITE);
  EXPECT_EQ(written, 3);
  modem.line().fail_writes(vboard::WriteFault::io_error());
  EXPECT_EQ(API_GSM_CSD_Write("abcdef", 6, &written), API_ERR_GSM_WRITE);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(API_GSM_CSD_Write(nullptr, 6, &written), API_ERR_INVALID_PARAMETERS);
  std::int32_t count = 5;
  // A negative size is refused before any read, so count keeps its 5.
  EXPECT_EQ(API_GSM_CSD_Read(&written, -1, &count), API_ERR_PSD_NEGATIVE_READ);
  EXPECT_EQ(count, 5);
}

TEST_F(GsmCall, WithoutACallWritesAndReadsAreRefused) {
  start();
  // The 9s catch any change to an output. A refused call leaves both written and count as they
  // were.
  std::int32_t written = 9;
  EXPECT_EQ(API_GSM_CSD_Write("abc", 3, &written), API_ERR_CSD_NO_CONNECTION);
  EXPECT_EQ(written, 9);
  char byte = 0;
  std::int32_t count = 9;
  EXPECT_EQ(API_GSM_CSD_Read(&byte, 1, &count), API_ERR_CSD_NO_CONNECTION);
  EXPECT_EQ(count, 9);
  EXPECT_TRUE(commands_since_start().empty());
}

TEST_F(GsmCall, AnIncomingCallIsAnsweredAfterTheRingsAndCarriesData) {
  start();
  // Bearer class 0 is stored directly, so a CONNECT from the modem opens a call without a dial
  // from this side.
  orv::gsm::state().bearer_class.store(0);  // class "CC": a CONNECT opens a call
  g_callbacks = 0;
  ASSERT_EQ(API_GSM_SetCallback(&count_callback), API_ERR_NO_ERROR);
  // "ATS0=2" asks the modem to answer by itself after two rings.
  EXPECT_EQ(API_GSM_SendCommand("ATS0=2\r"), API_ERR_NO_ERROR);
  modem.incoming_call(5, 3s);
  // After 3500 ms of board time the answered call must already be marked connected.
  testing_support::board_sleep_ms(3500);
  EXPECT_EQ(orv::gsm::state().call_connected.load(), 1);
  ASSERT_TRUE(testing_support::wait_until([] { return g_callbacks.load() == 1; }));
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 1);
  ASSERT_TRUE(modem.remote().push("incoming"));
  EXPECT_EQ(read_call(8), "incoming");
}

// The core devices are made by a member initializer in the constructor, so they exist before SetUp
// runs API_NOR_Init.
class GsmCallSettings : public GsmTest {
 protected:
  void SetUp() override { ASSERT_EQ(API_NOR_Init(), API_ERR_NO_ERROR); }
  ~GsmCallSettings() override { API_NOR_Cleanup(); }
  vboard::CoreDevices devices = vboard::add_core_devices(board);
};

TEST_F(GsmCallSettings, RedialStoresTheCountAndRedialsTheLastNumber) {
  start();
  modem.set_dial_outcome({GsmModem::DialResult::kBusy, 1s, ""});
  EXPECT_EQ(API_GSM_CSD_Dial("4711"), API_ERR_CSD_BUSY);
  // Each of the 3 redials is an "ATDL", and each gets the busy outcome. The modem's last number
  // staying "4711" shows "ATDL" dials the number dialled before.
  EXPECT_EQ(API_GSM_CSD_Redial(3), API_ERR_CSD_BUSY);
  const auto sent = commands_since_start();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ATDL"), 3);
  EXPECT_EQ(modem.last_number(), "4711");
  std::int32_t count = -1;
  EXPECT_EQ(API_GSM_CSD_GetRedialCount(&count), API_ERR_NO_ERROR);
  EXPECT_EQ(count, 3);

  // A count of 0 sends no "ATDL" and still succeeds, and the count it stores reads back as 0.
  EXPECT_EQ(API_GSM_CSD_Redial(0), API_ERR_NO_ERROR);
  const auto after = commands_since_start();
  EXPECT_EQ(std::count(after.begin(), after.end(), "ATDL"), 3);
  EXPECT_EQ(API_GSM_CSD_GetRedialCount(&count), API_ERR_NO_ERROR);
  EXPECT_EQ(count, 0);
}

TEST_F(GsmCallSettings, AutoDialStoresTheSettingAndDialsTheFirstPhoneBookEntry) {
  start();
  std::int32_t value = -1;
  // Storing 0 only records the setting; nothing is sent to the modem.
  EXPECT_EQ(API_GSM_CSD_SetAutoDial(0), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GSM_CSD_GetAutoDial(&value), API_ERR_NO_ERROR);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(commands_since_start().empty());
  modem.set_dial_outcome({GsmModem::DialResult::kConnect, 1s, "9600"});
  // Storing 1 dials at once. ">SM1" is the number the modem receives, and the call is connected
  // when SetAutoDial returns.
  EXPECT_EQ(API_GSM_CSD_SetAutoDial(1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_GSM_CSD_GetAutoDial(&value), API_ERR_NO_ERROR);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(modem.last_number(), ">SM1");
  EXPECT_EQ(orv::gsm::state().csd_active.load(), 1);
}

}  // namespace
}  // namespace gsm_test
