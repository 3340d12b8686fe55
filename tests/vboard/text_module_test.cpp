// The text-module engine in command mode: handlers, echo, delays on board time, overrides,
// unsolicited lines and the transcript, driven through a real pty by an API-like client.
#include "vboard/text_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_module_fixture.h"

namespace text_module_test {
namespace {

using testing_support::board_sleep_ms;
using testing_support::ReaderTask;
using vboard::Match;
using vboard::Override;
using vboard::quoted;
using Kind = vboard::TranscriptEntry::Kind;

// The handlers are registered before any input arrives, and all seven cases share one line and run
// in order, so a partial line left by one case is completed by the next.
TEST_F(TextModuleTest, HandlersAnswerByExactCommandThenLongestPrefixThenUnknown) {
  start();
  module_->on("AT", [](Context& c) { c.line("OK"); });
  // c.argument() is the command with the matched prefix removed, so "AT+CREG?" becomes "REG?" and
  // the answer reads "+C:REG?".
  module_->on_prefix("AT+C", [](Context& c) { c.line("+C:" + c.argument()).line("OK"); });
  // "AT+CSQ" also starts with "AT+C", so this case shows the longer prefix being chosen over the
  // shorter one.
  module_->on_prefix("AT+CSQ", [](Context& c) { c.line("+CSQ: 20,0").line("OK"); });
  module_->on_unknown([](Context& c) { c.line("ERROR"); });
  const struct {
    const char* sent;
    const char* answer;
  } cases[] = {
      {"AT\r", "\r\nOK\r\n"},
      {"AT+CSQ\r", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n"},   // the longer prefix wins
      {"AT+CREG?\r\n", "\r\n+C:REG?\r\n\r\nOK\r\n"},  // the LF after the CR is left out
      {"ATI\r", "\r\nERROR\r\n"},
      {"\r", ""},  // an empty line is no command
      {"A", ""},   // no terminator yet: nothing happens
      {"T\r", "\r\nOK\r\n"},
  };
  // Each send must be written whole. One 100 ms board sleep is enough for every answer here, and
  // read_now takes only what has already arrived.
  for (const auto& c : cases) {
    ASSERT_EQ(client_->send(c.sent), static_cast<ssize_t>(std::string(c.sent).size()));
    board_sleep_ms(100);
    EXPECT_EQ(client_->read_now(), c.answer) << quoted(c.sent);
  }
  // The empty line and the lone "A" add no entry. "A" joined with "T\r" gives the second "AT", so
  // seven sends record five commands.
  EXPECT_EQ(module_->commands(),
            (std::vector<std::string>{"AT", "AT+CSQ", "AT+CREG?", "ATI", "AT"}));
}

TEST_F(TextModuleTest, EchoSendsCommandBytesBackAsTheyArriveUntilTheModelTurnsItOff) {
  TextModule::Options options = modem_options();
  options.echo = true;
  start(options);
  module_->on("ATE0", [](Context& c) {
    // Echo is turned off inside the handler, after the "ATE0\r" bytes have already been echoed, so
    // that command still comes back before its OK.
    c.module().set_echo(false);
    c.line("OK");
  });
  module_->on("AT", [](Context& c) { c.line("OK"); });

  client_->send("AT");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "AT");  // echoed before the line is complete
  client_->send("\r");
  board_sleep_ms(100);
  // The terminator is echoed as the bare "\r", followed by the framed answer "\r\nOK\r\n".
  EXPECT_EQ(client_->read_now(), "\r\r\nOK\r\n");
  client_->send("ATE0\r");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "ATE0\r\r\nOK\r\n");
  client_->send("AT\r");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nOK\r\n");
  EXPECT_FALSE(module_->echo());
}

TEST_F(TextModuleTest, DelaysRunOnBoardTimeAndCommandsAreAnsweredOneAtATime) {
  start();
  module_->on("ATD", [](Context& c) { c.line("WAIT").after(300ms).line("CONNECT"); });
  module_->on("AT", [](Context& c) { c.line("OK"); });

  const std::int64_t sent = board_.time().now_ns();
  // Both commands go in one write. "AT" gets its OK only after CONNECT, so the received text keeps
  // the order WAIT, CONNECT, OK.
  client_->send("ATD\rAT\r");  // the second waits until the first's answer is all out
  EXPECT_EQ(client_->poll_for("WAIT", 10), 1);
  EXPECT_EQ(client_->received(), "\r\nWAIT\r\n");
  // Returning 2 means two more 100 ms polls after the first one. That makes 300 ms of board time
  // in all, which matches the handler's after(300ms) as the next check shows.
  EXPECT_EQ(client_->poll_for("CONNECT", 10), 2);
  EXPECT_EQ(board_ms_since(sent), 300ms);
  EXPECT_EQ(client_->received(), "\r\nWAIT\r\n\r\nCONNECT\r\n\r\nOK\r\n");
}

TEST_F(TextModuleTest, OverridesApplyOnceNTimesOrForEverThenTheUsualAnswerReturns) {
  start();
  module_->on("AT", [](Context& c) { c.line("OK"); });
  const std::string ok = "\r\nOK\r\n";
  const struct {
    const char* name;
    Override how;
    int times;
    std::vector<std::string> answers;  // to three "AT", each looked for during 1 s
  } cases[] = {
      {"silence once", Override::silence(), 1, {"", ok, ok}},
      {"other text twice", Override::answer("X\r\n"), 2, {"X\r\n", "X\r\n", ok}},
      {"a framed line for ever",
       Override::answer_line("ERROR"),
       TextModule::kForever,
       {"\r\nERROR\r\n", "\r\nERROR\r\n", "\r\nERROR\r\n"}},
      {"noise first",
       Override::usual().noise_before(std::string("\0\xFF", 2)),
       1,
       {std::string("\0\xFF", 2) + ok, ok, ok}},
      // Later than the wait: the late answer comes with the next command's.
      {"later than the wait", Override::usual().delayed(1500ms), 1, {"", ok + ok, ok}},
  };
  // Each case expects the "AT" handler to be active and no override from an earlier case to
  // remain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the "for ever" override from the third case would still answer later cases.
    module_->clear_overrides();
    // times counts how many answers the override replaces before the handler's OK returns. For
    // "later than the wait", the OK is due at 1.5 s, inside the second 1 s window. The second
    // command is answered only after that, so both OKs are read together in the second window.
    module_->override_answer(Match::exact("AT"), c.how, c.times);
    std::vector<std::string> answers;
    for (int exchange = 0; exchange < 3; ++exchange) {
      client_->send("AT\r");
      // Ten board sleeps of 100 ms make the 1 s window that each exchange waits for its answer.
      for (int poll = 0; poll < 10; ++poll) board_sleep_ms(100);
      answers.push_back(client_->read_now());
    }
    EXPECT_EQ(answers, c.answers);
  }
}

TEST_F(TextModuleTest, AnOverrideMatchesByPrefixAndTheLatestWins) {
  start();
  module_->on_prefix("AT+", [](Context& c) { c.line("OK"); });
  module_->override_answer(Match::starting("AT+W"), Override::answer_line("ERROR"),
                           TextModule::kForever);
  // This once-only exact override was added last, so it answers the first "AT+WOPEN?". The second
  // "AT+WOPEN?" falls back to the earlier "AT+W" override, and "AT+CSQ" matches neither, so the
  // handler answers it.
  module_->override_answer(Match::exact("AT+WOPEN?"), Override::answer_line("+WOPEN: 0"));
  for (const char* command : {"AT+WOPEN?\r", "AT+WOPEN?\r", "AT+CSQ\r"}) client_->send(command);
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\n+WOPEN: 0\r\n\r\nERROR\r\n\r\nOK\r\n");
}

TEST_F(TextModuleTest, SplitAnswersReachTheApiAsSeparateReads) {
  start();
  const std::string listing = "\r\nSET BT NAME board\r\n\r\nSET BT CLASS 001f00\r\n";
  module_->on("SET", [](Context& c) { c.line("SET BT NAME board").line("SET BT CLASS 001f00"); });
  // Reads happen on a reader task, so each write the module makes shows up as its own chunk.
  const auto reader_task = start_reader();
  ReaderTask& reader = *reader_task;

  // The numbers are cut points into the 44-byte listing, used in ascending order. The chunks
  // therefore run 0–3, 3–9, 9–30 and 30–44.
  module_->override_answer(Match::exact("SET"), Override::usual().split_at({9, 3, 30}));
  client_->send("SET\r");
  board_sleep_ms(100);
  EXPECT_EQ(reader.chunks(), (std::vector<std::string>{listing.substr(0, 3), listing.substr(3, 6),
                                                       listing.substr(9, 21), listing.substr(30)}));

  reader.clear();
  // This override replaces the split one for "SET" and sends each of the 44 bytes as a separate
  // write.
  module_->override_answer(Match::exact("SET"), Override::usual().byte_by_byte());
  client_->send("SET\r");
  board_sleep_ms(100);
  const std::vector<std::string> bytes = reader.chunks();
  ASSERT_EQ(bytes.size(), listing.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], listing.substr(i, 1));

  // With board time between the pieces: one more piece per 100 ms poll.
  reader.clear();
  module_->override_answer(Match::exact("SET"),
                           Override::usual().split_at({10, 20}).pieces_apart(100ms));
  client_->send("SET\r");
  // The first piece goes out at once and the next two follow 100 ms apart. One piece arrives at
  // once and another during each 100 ms poll, so there are 2 pieces after the first poll and 3
  // after the second.
  for (std::size_t pieces = 2; pieces <= 3; ++pieces) {
    board_sleep_ms(100);
    EXPECT_EQ(reader.chunks().size(), pieces);
  }
  EXPECT_EQ(reader.buffer(), listing);
}

TEST_F(TextModuleTest, UnsolicitedLinesComeAtABoardTimeOrAfterACommand) {
  start();
  module_->on("ATA", [](Context& c) { c.line("OK"); });
  // The line is framed and due at 500 ms board time. The raw text that follows is sent unframed at
  // 700 ms.
  module_->send_line("RING", 500ms);
  module_->send_raw("+RAW", 700ms);
  EXPECT_EQ(client_->poll_for("RING", 10), 5);
  // "+RAW" is due 200 ms after "RING", which is two more 100 ms polls.
  EXPECT_EQ(client_->poll_for("+RAW", 10), 2);

  // The line waits for the next "ATA" and is sent 200 ms after that command's answer. It fires
  // once only.
  module_->send_line_after(Match::exact("ATA"), "CONNECT 9600", 200ms);
  client_->forget_received();
  client_->send("ATA\r");
  const std::int64_t sent = board_.time().now_ns();
  EXPECT_EQ(client_->poll_for("OK", 10), 1);
  EXPECT_EQ(client_->poll_for("CONNECT 9600", 10), 1);
  EXPECT_EQ(board_ms_since(sent), 200ms);
  client_->send("ATA\r");  // once only
  for (int poll = 0; poll < 5; ++poll) board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nOK\r\n");
  // received() holds everything read since forget_received, which includes the second exchange's
  // plain OK.
  EXPECT_EQ(client_->received(), "\r\nOK\r\n\r\nCONNECT 9600\r\n\r\nOK\r\n");
}

TEST_F(TextModuleTest, ModelCodeRunsAtABoardTimeAndItsStepsFollowInOrder) {
  start();
  std::vector<std::string> order;
  // This runs at 200 ms board time. The then() step is queued right after "A", so its after(100ms)
  // holds back both "B" and the "C" that follows it.
  module_->post(
      [&order](Context& c) {
        order.push_back("posted");
        c.line("A").then([&order](Context& inner) {
          order.push_back("then");
          inner.after(100ms).line("B");
        });
        c.line("C");
      },
      200ms);
  // The answer starts at 200 ms, within two 100 ms polls. "B" and "C" become due at 300 ms, one
  // poll later.
  EXPECT_EQ(client_->poll_for("A", 10), 2);
  EXPECT_EQ(client_->poll_for("C", 10), 1);  // after B, which the step put first
  EXPECT_EQ(client_->received(), "\r\nA\r\n\r\nB\r\n\r\nC\r\n");
  // order is written on the module's thread, so it is read under the module's lock through
  // locked().
  EXPECT_EQ(module_->locked([&] { return order; }), (std::vector<std::string>{"posted", "then"}));
}

TEST_F(TextModuleTest, AnOverlongCommandLineIsDroppedAndTheNextOneTaken) {
  TextModule::Options options = modem_options();
  options.max_line = 16;
  start(options);
  module_->on("AT", [](Context& c) { c.line("OK"); });
  // The 100 x's and the "AT" after them make one 102-byte line, which goes over the 16-byte limit
  // and is dropped whole. Only the second "AT" gets an answer.
  client_->send(std::string(100, 'x') + "AT\rAT\r");
  board_sleep_ms(100);
  EXPECT_EQ(client_->read_now(), "\r\nOK\r\n");
  EXPECT_EQ(module_->commands(), std::vector<std::string>{"AT"});
  EXPECT_THAT(module_->transcript().to_string(),
              testing::HasSubstr("command line longer than 16 bytes: dropped"));
}

TEST_F(TextModuleTest, TheTranscriptShowsBothDirectionsWithTimesAndPrintsInAFailure) {
  start();
  module_->on("AT", [](Context& c) { c.after(250ms).line("OK"); });
  module_->override_answer(Match::exact("ATI"), Override::silence());
  client_->send("AT\r");
  // The OK is due at 250 ms, so it is first seen on the third 100 ms poll, at 300 ms board time.
  ASSERT_EQ(client_->poll_for("OK", 5), 3);
  client_->send("ATI\r");
  board_sleep_ms(100);

  const vboard::Transcript transcript = module_->transcript();
  // The four entries are "AT", its OK, "ATI" and the silence event. The silenced "ATI" adds no
  // entry going to the API.
  ASSERT_EQ(transcript.entries().size(), 4u);
  const auto& entries = transcript.entries();
  EXPECT_EQ(entries[0].kind, Kind::kFromApi);
  EXPECT_EQ(entries[0].text, "AT\r");
  EXPECT_EQ(entries[0].board_ns, 0);
  EXPECT_EQ(entries[1].kind, Kind::kToApi);
  EXPECT_EQ(entries[1].text, "\r\nOK\r\n");
  EXPECT_EQ(entries[1].board_ns, 300000000);  // the sleep that covered the 250 ms ends at 300
  EXPECT_EQ(entries[3].kind, Kind::kEvent);
  EXPECT_EQ(entries[3].text, "override for \"ATI\": silence");

  const std::string text = transcript.to_string();
  std::vector<std::string> lines;
  // Only text ending in '\n' becomes a line, so every printed line, including the last, has to end
  // with a newline.
  for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  using testing::MatchesRegex;
  // The real-time column depends on the machine, so those lines are matched by pattern. Board time
  // is deterministic and is compared exactly.
  EXPECT_THAT(lines,
              testing::ElementsAre(
                  "transcript of modem: 4 entries", "   board s    real ms",
                  MatchesRegex(R"( +0\.000 +[0-9]+\.[0-9]{3} api> "AT\\r")"),
                  MatchesRegex(R"( +0\.300 +[0-9]+\.[0-9]{3} <api "\\r\\nOK\\r\\n")"),
                  MatchesRegex(R"( +0\.300 +[0-9]+\.[0-9]{3} api> "ATI\\r")"),
                  MatchesRegex(R"( +0\.300 +[0-9]+\.[0-9]{3}   -- override for "ATI": silence)")));
  EXPECT_EQ(testing::PrintToString(transcript), text);
  // Streaming the transcript into a failure message puts its printed text in that message, and the
  // check looks for the quoted OK inside it.
  EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << transcript, R"(<api "\r\nOK\r\n")");
}

}  // namespace
}  // namespace text_module_test
