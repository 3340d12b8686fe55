// The text-module engine's data mode: entered by a link event, left by an escape between guard
// times, the remote end a test pushes to, reads from and hangs up, and pluggable endpoints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "text_module_fixture.h"

namespace text_module_test {
namespace {

using testing_support::board_sleep_ms;

// A modem: "ATD" connects after 2 s, "ATO" returns to data mode.
class DataModeTest : public TextModuleTest {
 protected:
  void SetUp() override {
    start();
    module_->on("AT", [](Context& c) { c.line("OK"); });
    module_->on_prefix("ATD",
                       [](Context& c) { c.after(2s).line("CONNECT 9600").enter_data_mode(); });
    module_->on("ATO", [](Context& c) { c.line("CONNECT 9600").enter_data_mode(); });
  }
  void connect() {
    client_->send("ATD5551234\r");
    ASSERT_EQ(client_->poll_for("CONNECT 9600", 30), 20);
    ASSERT_TRUE(module_->data_mode());
    client_->forget_received();
  }
  // The escape as the drivers send it: 1 s of silence, "+++", then 1 s of polls for "OK".
  void escape() {
    board_sleep_ms(1000);
    client_->send("+++");
    ASSERT_EQ(client_->poll_for("\r\nOK\r\n", 30), 10);
    ASSERT_FALSE(module_->data_mode());
    client_->forget_received();
  }
};

TEST_F(DataModeTest, DataFlowsBothWaysAndLookAlikesStayData) {
  connect();
  EXPECT_TRUE(module_->link_open());
  EXPECT_TRUE(module_->remote().connected());

  client_->send("AT\rhello");  // a command in data mode is data
  board_sleep_ms(100);
  EXPECT_EQ(module_->remote().received(), "AT\rhello");
  EXPECT_EQ(module_->commands(), std::vector<std::string>{"ATD5551234"});

  ASSERT_TRUE(module_->remote().push("\r\nOK\r\nNO CARRIER\r\nERROR"));
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nOK\r\nNO CARRIER\r\nERROR");
  EXPECT_TRUE(module_->data_mode());
}

TEST_F(DataModeTest, TheEscapeCountsOnlyWithTheGuardTimeBeforeAndAfterIt) {
  struct Step {
    int sleep_ms;      // first
    const char* sent;  // then
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool escaped;
    const char* data;  // what reached the remote
  } cases[] = {
      {"the guard time exactly", {{1000, "+++"}, {1000, ""}}, true, ""},
      {"more than the guard time", {{2500, "+++"}, {1300, ""}}, true, ""},
      {"too short before", {{900, "+++"}, {1000, ""}}, false, "+++"},
      {"data just before", {{1000, "abc+++"}, {1000, ""}}, false, "abc+++"},
      {"too short after", {{1000, "+++"}, {500, "x"}, {1000, ""}}, false, "+++x"},
      {"its bytes too far apart", {{1000, "+"}, {1000, "++"}, {1000, ""}}, false, "+++"},
      {"incomplete", {{1000, "++"}, {1000, ""}}, false, "++"},
  };
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a byte of data, so its guard time before counts from here.
    client_->send("-");
    board_sleep_ms(0);
    ASSERT_EQ(module_->remote().take_received(), "-");
    const int escapes = module_->escapes_taken();
    for (const Step& step : c.steps) {
      board_sleep_ms(step.sleep_ms);
      client_->send(step.sent);
    }
    board_sleep_ms(100);
    EXPECT_EQ(module_->escapes_taken() - escapes, c.escaped ? 1 : 0);
    EXPECT_EQ(module_->data_mode(), !c.escaped);
    EXPECT_EQ(client_->read_now(), c.escaped ? "\r\nOK\r\n" : "");
    EXPECT_EQ(module_->remote().take_received(), c.data);
    if (module_->data_mode()) continue;
    client_->send("ATO\r");
    ASSERT_EQ(client_->poll_for("CONNECT 9600", 5), 1);
    client_->forget_received();
  }
}

TEST_F(DataModeTest, RemoteDataWaitsInCommandModeUntilTheReturnToDataMode) {
  connect();
  escape();
  EXPECT_TRUE(module_->link_open());
  ASSERT_TRUE(module_->remote().push("later"));
  client_->send("AT\r");  // commands work while the link waits
  EXPECT_EQ(client_->poll_for("OK", 5), 1);
  EXPECT_EQ(client_->received(), "\r\nOK\r\n");

  client_->send("ATO\r");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nCONNECT 9600\r\nlater");
  client_->send("more");
  board_sleep_ms(100);
  EXPECT_EQ(module_->remote().received(), "more");
}

TEST_F(DataModeTest, ARemoteHangUpEndsTheLinkWithNoCarrier) {
  connect();
  ASSERT_TRUE(module_->remote().push("last words", 300ms));
  ASSERT_TRUE(module_->remote().hang_up());
  EXPECT_FALSE(module_->remote().hang_up()) << "the link closed at once";
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(module_->data_mode());
  EXPECT_FALSE(module_->link_open());
  EXPECT_FALSE(module_->remote().connected());
  EXPECT_FALSE(module_->remote().push("too late"));

  // The data still due on the closed link goes nowhere; commands work again.
  client_->send("AT\r");
  EXPECT_EQ(client_->poll_for("OK", 5), 1);
  board_sleep_ms(300);
  EXPECT_EQ(client_->read_now(), "");
  EXPECT_EQ(module_->remote().connections(), 1);
}

// A Bluetooth-like module: its own terminator, unframed answers, a link event of its own.
TEST_F(TextModuleTest, ABluetoothLikeModuleReportsItsOwnLinkEventsAndEscape) {
  TextModule::Options options;
  options.name = "bt";
  options.terminator = "\n";
  options.ignored = "\r";
  options.escape_answer = "READY.";
  options.hang_up_answer = "NO CARRIER 0 ERROR 0";
  start(options);
  module_->on("SELECT 0", [](Context& c) { c.enter_data_mode(); });
  const auto remote_connects = [](Context& c) {
    c.line("RING 0 00:07:80:12:34:56 1 RFCOMM").enter_data_mode();
  };

  module_->post(remote_connects, 500ms);
  EXPECT_EQ(client_->poll_for("RFCOMM", 10), 5);
  EXPECT_TRUE(module_->data_mode());
  board_sleep_ms(1000);
  client_->send("+++");
  EXPECT_EQ(client_->poll_for("READY.\r\n", 20), 10);
  client_->send("SELECT 0\n");
  board_sleep_ms(1000);
  EXPECT_TRUE(module_->data_mode());
  ASSERT_TRUE(module_->remote().push("payload"));
  board_sleep_ms(100);
  ASSERT_TRUE(module_->remote().hang_up());
  board_sleep_ms(100);
  client_->read_now();
  EXPECT_EQ(client_->received(),
            "RING 0 00:07:80:12:34:56 1 RFCOMM\r\nREADY.\r\npayloadNO CARRIER 0 ERROR 0\r\n");
  EXPECT_EQ(module_->commands(), std::vector<std::string>{"SELECT 0"});
}

TEST_F(DataModeTest, AFloodLargerThanTheApiRingReachesAWaitingReaderBeforeTimeGoesOn) {
  connect();
  const auto reader = start_reader();
  std::string flood;
  for (int i = 0; flood.size() < 10000; ++i) flood += std::to_string(i) + ',';
  for (int round = 0; round < 20; ++round) {
    reader->clear();
    ASSERT_TRUE(module_->remote().push(flood));
    board_sleep_ms(100);
    ASSERT_EQ(reader->buffer(), flood) << "round " << round;
  }
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

// The pty shows a reader at most 4095 bytes at a time; the rest is not "on its way" for ever.
TEST_F(DataModeTest, AFloodReachesAClientThatReadsBetweenItsSleeps) {
  connect();
  const std::string flood(10000, 'x');
  ASSERT_TRUE(module_->remote().push(flood));
  std::string received;
  for (int sleeps = 0; sleeps < 5 && received.size() < flood.size(); ++sleeps) {
    board_sleep_ms(100);
    received += client_->read_now();
  }
  EXPECT_EQ(received, flood);
  EXPECT_EQ(board_.time().quiet_overdue_count(), 0u);
}

// An endpoint that sends `count` bytes, one per 100 ms, and resets the link when it has
// received `reset_after` bytes.
class CountingPeer final : public vboard::RemoteEndpoint {
 public:
  CountingPeer(int count, std::size_t reset_after) : count_(count), reset_after_(reset_after) {}
  void on_connect(const std::shared_ptr<vboard::RemoteLink>& link) override {
    for (int i = 0; i < count_; ++i)
      link->send(std::string(1, static_cast<char>('a' + i)), i * 100ms);
  }
  void on_data(vboard::RemoteLink& link, const std::string& bytes) override {
    received_ += bytes.size();
    if (received_ >= reset_after_) link.hang_up();
  }

 private:
  int count_;
  std::size_t reset_after_;
  std::size_t received_ = 0;
};

TEST_F(DataModeTest, EndpointsArePluggable) {
  module_->set_remote(std::make_shared<CountingPeer>(4, 6));
  client_->send("ATD5551234\r");
  ASSERT_EQ(client_->poll_for("CONNECT 9600", 30), 20);
  EXPECT_EQ(client_->received(), "\r\nCONNECT 9600\r\na");  // "a" comes with the connection
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "b");
  board_sleep_ms(200);
  EXPECT_EQ(client_->read_now(), "cd");
  client_->send("12345");
  board_sleep_ms(100);
  EXPECT_TRUE(module_->data_mode());
  client_->send("6");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(module_->link_open());
  EXPECT_EQ(module_->remote().connections(), 0) << "the default remote was not used";
}

}  // namespace
}  // namespace text_module_test
