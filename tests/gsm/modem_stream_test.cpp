// How the task sorts the modem's bytes: answer, call data and result lines, whatever the reads'
// boundaries.
#include "gsm/modem_stream.h"

#include "gsm_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gsm_test {
namespace {

using orv::gsm::ModemLine;
using orv::gsm::ModemStream;

// Records what the stream hands on; its answers to the stream's questions are set by the test.
class RecordingSink final : public orv::gsm::StreamSink {
 public:
  // Appends each byte the stream routes to the answer side, so the whole answer text can be
  // compared after many feeds, whatever the read boundaries were.
  void answer(const char* bytes, std::size_t count) override { answers.append(bytes, count); }
  void data(const char* bytes, std::size_t count) override { received.append(bytes, count); }
  // Records each reported line's kind, the line that caused it (for kDataEnded, the end line such
  // as kNoCarrier or kPeerClose) and its text. It always returns true and ignores both byte
  // counts.
  bool line(ModemLine kind, ModemLine ended, const char* text, std::size_t length,
            std::size_t answer_bytes, std::size_t unsent) override {
    (void)answer_bytes;
    (void)unsent;
    lines.push_back(kind);
    endings.push_back(ended);
    texts.emplace_back(text, length);
    return true;
  }
  // The stream's questions are answered from two flags the test flips between feeds. With escaping
  // false, an OK inside data stays data; with resume true, an OK outside data starts it.
  bool escape_pending() const override { return escaping; }
  bool resuming() const override { return resume; }

  std::string answers;
  std::string received;
  std::vector<ModemLine> lines;
  std::vector<ModemLine> endings;
  std::vector<std::string> texts;
  bool escaping = false;
  bool resume = false;
};

// Feeds `bytes` cut at `cuts` (offsets where a new read starts).
void feed_split(ModemStream& stream, const std::string& bytes, std::vector<std::size_t> cuts) {
  // Appending the total size makes the last read run to the end. For a 10-byte string cut at {3,
  // 3}, the reads are [0,3), an empty read, then [3,10), so equal cuts also test zero-length
  // feeds.
  cuts.push_back(bytes.size());
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    stream.feed(bytes.data() + at, cut - at);
    at = cut;
  }
}

// Every pair of cut points from 0 to the full 69 bytes is tried, 2485 runs in all. This covers
// empty reads and splits inside CONNECT, inside the data's look-alike words and inside each line
// end.
TEST(ModemStream, ConnectThenDataThenTheEndLineAtEveryTwoCuts) {
  const std::string connect = "\r\nCONNECT 9600\r\n";
  // The data holds the modem's own words and a lone "\r", and it ends in line ends, so the end
  // line's leading "\r\n" follows others; only the final "\r\nNO CARRIER\r\n" may end the call.
  const std::string data = "NO CARRIER\r\nERROR+++\r\nOK\rAT\r\n\r\n";
  const std::string end = "\r\nNO CARRIER\r\n";
  const std::string after = "\r\nRING\r\n";
  const std::string all = connect + data + end + after;
  for (std::size_t first = 0; first <= all.size(); ++first) {
    for (std::size_t second = first; second <= all.size(); ++second) {
      RecordingSink sink;
      ModemStream stream(sink);
      feed_split(stream, all, {first, second});
      ASSERT_EQ(sink.received, data) << first << " " << second;
      ASSERT_EQ(sink.lines, (std::vector<ModemLine>{ModemLine::kConnect, ModemLine::kDataEnded,
                                                    ModemLine::kRing}))
          << first << " " << second;
      EXPECT_EQ(sink.endings[1], ModemLine::kNoCarrier);
      EXPECT_EQ(sink.texts[0], "CONNECT 9600");
      EXPECT_FALSE(stream.data_mode());
      // The exact text pins which framing bytes around CONNECT, NO CARRIER and RING go to the
      // answer side rather than to the data.
      EXPECT_EQ(sink.answers, "\r\nCONNECT 9600\rNO CARRIER\r\n\r\nRING\r\n");
    }
  }
}

// reset(true) starts in data mode. "\r\nNO CAR" could still begin an end line, so only "abc"
// passes; release_held later gives the rest out as data without leaving data mode.
TEST(ModemStream, HeldBytesAreDataOnceTheLineGoesQuiet) {
  RecordingSink sink;
  ModemStream stream(sink);
  stream.reset(true);
  stream.feed("abc\r\nNO CAR", 11);
  EXPECT_EQ(sink.received, "abc");
  EXPECT_TRUE(stream.holding());
  stream.release_held();
  EXPECT_EQ(sink.received, "abc\r\nNO CAR");
  EXPECT_TRUE(stream.data_mode());
  EXPECT_TRUE(sink.lines.empty());
}

// The first feed keeps "\r\nOK" as data but holds the trailing "\r\n". The second feed releases it
// as data, then, with the escape pending, turns "\r\nOK\r\n" into kEscapeOk.
TEST(ModemStream, TheEscapesOkEndsDataModeOnlyWhileAnEscapeIsPending) {
  RecordingSink sink;
  ModemStream stream(sink);
  stream.reset(true);
  const std::string ok = "data\r\nOK\r\n";
  stream.feed(ok.data(), ok.size());
  EXPECT_EQ(sink.received, "data\r\nOK");  // the line end may start an end line
  sink.escaping = true;
  stream.feed(ok.data(), ok.size());
  EXPECT_EQ(sink.received, ok + "data");
  EXPECT_EQ(sink.lines, std::vector<ModemLine>{ModemLine::kEscapeOk});
  EXPECT_EQ(sink.answers, "OK\r\n");
  EXPECT_FALSE(stream.data_mode());
}

// With a call being resumed, the OK line is reported as kOnline, and the bytes after it in the
// same read are already data.
TEST(ModemStream, AnOkResumingACallStartsDataModeAfterIt) {
  RecordingSink sink;
  ModemStream stream(sink);
  sink.resume = true;
  const std::string bytes = "\r\nOK\r\nfirst data";
  stream.feed(bytes.data(), bytes.size());
  EXPECT_EQ(sink.lines, std::vector<ModemLine>{ModemLine::kOnline});
  EXPECT_EQ(sink.received, "first data");
}

// "\r\nO" is held as a possible escape OK. Once the caller leaves data mode, the held bytes begin
// the first line, so "OK" completes across two reads as a plain kOk and none of it reaches the
// data.
TEST(ModemStream, BytesHeldWhenACallerEndsDataModeStartTheFirstLine) {
  RecordingSink sink;
  ModemStream stream(sink);
  stream.reset(true);
  sink.escaping = true;
  stream.feed("x\r\nO", 4);
  stream.set_data_mode(false);
  stream.feed("K\r\n", 3);
  EXPECT_EQ(sink.received, "x");
  EXPECT_EQ(sink.lines, std::vector<ModemLine>{ModemLine::kOk});
}

// A line with arguments after its keyword still ends data. That line and everything after it, here
// "rest", go to the answer side.
TEST(ModemStream, WipPeerCloseWithItsArgumentsEndsData) {
  RecordingSink sink;
  ModemStream stream(sink);
  stream.reset(true);
  const std::string bytes = "abc\r\n+WIPPEERCLOSE: 1\r\nrest";
  stream.feed(bytes.data(), bytes.size());
  EXPECT_EQ(sink.received, "abc");
  EXPECT_EQ(sink.endings, std::vector<ModemLine>{ModemLine::kPeerClose});
  EXPECT_EQ(sink.answers, "+WIPPEERCLOSE: 1\r\nrest");
}

// Each chunk size, down to single bytes, must leave the 64 KiB unchanged. min shortens the last
// chunk, and release_held hands on what was still held at the end.
TEST(ModemStream, CallDataWithTheModemsWordsInsideStayData) {
  const std::string data = call_data(64 * 1024, 2);
  for (const std::size_t chunk : {1U, 7U, 1000U, 4096U}) {
    RecordingSink sink;
    ModemStream stream(sink);
    stream.reset(true);
    for (std::size_t at = 0; at < data.size(); at += chunk) {
      const std::size_t n = std::min(chunk, data.size() - at);
      stream.feed(data.data() + at, n);
    }
    stream.release_held();
    EXPECT_TRUE(sink.received == data) << chunk;
    EXPECT_TRUE(sink.lines.empty()) << chunk;
  }
}

}  // namespace
}  // namespace gsm_test
