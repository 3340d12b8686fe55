// The task's handling of each read, alone: what goes to the ring, to the answer buffer and to
// the link flags, for reads cut anywhere; and the settings listing's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/chunk_scanner.h"
#include "bluetooth/settings_listing.h"

namespace {

using orv::bluetooth::ChunkScanner;
using orv::bluetooth::ChunkSink;
using orv::bluetooth::LinkFlags;
using orv::bluetooth::WordRead;

// A sink that records everything the scanner hands over: payload in ring, answer text in answers,
// ring restarts, and link notifications. data_ended clears connected only when no payload is
// stored, so flags must be set before the first read.
struct Recorder final : ChunkSink {
  std::string ring;
  std::string answers;
  int restarts = 0;
  int callbacks = 0;
  LinkFlags* flags = nullptr;
  void answer(const char* data, std::size_t size) override { answers.append(data, size); }
  bool payload(const char* data, std::size_t size) override {
    ring.append(data, size);
    return true;
  }
  void restart_ring() override {
    ring.clear();
    ++restarts;
  }
  void data_ended() override {
    if (ring.empty()) flags->connected.store(0);
  }
  void link_changed() override {}
  void notify_link() override { ++callbacks; }
};

// Members are built in declaration order, so flags and sink exist before the scanner binds to
// them.
struct Scanner {
  LinkFlags flags;
  Recorder sink;
  ChunkScanner scanner{flags, sink};
  Scanner() { sink.flags = &flags; }
  void read(const std::string& chunk) {
    // The scanner works on its own input buffer, so each chunk is copied there before handle gets
    // its length. Every chunk in these tests is short enough to fit.
    std::memcpy(scanner.input(), chunk.data(), chunk.size());
    ASSERT_TRUE(scanner.handle(chunk.size()));
  }
  void reads(const std::vector<std::string>& chunks) {
    for (const std::string& c : chunks) read(c);
  }
  // Puts the scanner straight into a linked state without passing it a RING line.
  void open_link() {
    flags.connected.store(1);
    flags.data_ending.store(0);
  }
};

// Until a link opens, every read counts as answer text. A RING line containing RFCOMM moves the
// bytes after its line end into the ring and makes one link notification, even when the line
// arrives split across reads or one byte at a time.
TEST(ChunkScanner, CommandModeAnswersAndLinkEvents) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string answers;
    std::string ring;
    int connected;
    int callbacks;
  } cases[] = {
      {"answers only",
       {"READY.\r\n", "SET BT NAME x\r\n"},
       "READY.\r\nSET BT NAME x\r\n",
       "",
       0,
       0},
      {"a link with payload in the same read",
       {"RING 0 a 1 RFCOMM \r\nhello"},
       "RING 0 a 1 RFCOMM \r\n",
       "hello",
       1,
       1},
      {"the event line ends within 9 bytes of the marker: nothing yet",
       {"RING 0 a 1 RFCOMM \r", "\nhi"},
       "RING 0 a 1 RFCOMM \r\n",
       "hi",
       1,
       1},
      {"the marker cut across reads",
       {"RING 0 a 1 RFC", "OMM \r\nhi"},
       "RING 0 a 1 RFCOMM \r\n",
       "hi",
       1,
       1},
      {"byte by byte",
       {"R", "I", "N", "G", " ", "R", "F", "C", "O", "M", "M", " ", "\r", "\n", "h", "i"},
       "RING RFCOMM \r\n",
       "hi",
       1,
       1},
      {"NO CARRIER cut across reads", {"NO CAR", "RIER\r\n"}, "NO CARRIER\r\n", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner s;
    s.reads(c.reads);
    EXPECT_EQ(s.sink.answers, c.answers);
    EXPECT_EQ(s.sink.ring, c.ring);
    EXPECT_EQ(s.flags.connected.load(), c.connected);
    EXPECT_EQ(s.sink.callbacks, c.callbacks);
  }
}

// Each case starts with a link open. escape_pending decides whether READY. ends the data phase or
// counts as payload. The final holding check shows that no bytes stay held back after the last
// read.
TEST(ChunkScanner, DataModePayloadAndItsEnd) {
  const struct {
    const char* name;
    bool escape_pending;
    std::vector<std::string> reads;
    std::string ring;
    std::string answers;
    int data_ending;
  } cases[] = {
      {"payload and the markers' look-alikes",
       false,
       {std::string("a\0b", 3), "READY. RFCOMM \r\nNO CARRIE", "x"},
       std::string("a\0b", 3) + "READY. RFCOMM \r\nNO CARRIEx",
       "",
       0},
      {"the payload before NO CARRIER is kept",
       false,
       {"abc", "defNO CARRIER 0\r\n"},
       "abcdef",
       "NO CARRIER 0\r\n",
       1},
      {"NO CARRIER cut across reads",
       false,
       {"abc NO CAR", "RIER\r\n"},
       "abc ",
       "NO CARRIER\r\n",
       1},
      {"READY. without an escape is payload", false, {"READY.\r\n"}, "READY.\r\n", "", 0},
      {"READY. of an escape: its read's payload is dropped",
       true,
       {"abc", "xyREADY.\r\n"},
       "abc",
       "READY.\r\n",
       1},
      {"READY. of an escape cut across reads",
       true,
       {"abc RE", "ADY.\r\n"},
       "abc ",
       "READY.\r\n",
       1},
      {"a link's end and the next link in one read",
       false,
       {"abcNO CARRIER\r\nRING 0 a 1 RFCOMM \r\nnew"},
       "new",
       "NO CARRIER\r\nRING 0 a 1 RFCOMM \r\n",
       0},
  };
  // In the first case the held "NO CARRIE" is released as payload once the next read's "x" shows
  // it is no marker.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scanner s;
    s.open_link();
    s.flags.escape_pending.store(c.escape_pending ? 1 : 0);
    s.reads(c.reads);
    EXPECT_EQ(s.sink.ring, c.ring);
    EXPECT_EQ(s.sink.answers, c.answers);
    EXPECT_EQ(s.flags.data_ending.load(), c.data_ending);
    EXPECT_FALSE(s.scanner.holding());
  }
}

// NO CARRIER at the start of a read stores nothing. The RING line restarts the ring once. Bytes in
// front of NO CARRIER in the first read after a command phase are dropped.
TEST(ChunkScanner, TheProtocolsOwnDropsAreKept) {
  Scanner s;
  s.open_link();
  s.read("NO CARRIER\r\n");  // at the very start of a read: nothing stored
  EXPECT_EQ(s.sink.ring, "");
  s.read("RING 0 a 1 RFCOMM \r\n");
  EXPECT_EQ(s.sink.restarts, 1);
  s.read("xyNO CARRIER\r\n");  // the first read after a command phase, ending the link
  EXPECT_EQ(s.sink.ring, "") << "dropped, as the module's protocol does";

  // After "SELECT 0" the next read is the link's payload again, in a fresh ring.
  s.flags.connected.store(1);
  // With connected and reselect_pending both set, the next read counts as payload again, and a
  // second link notification is expected.
  s.flags.reselect_pending.store(1);
  s.read("back");
  EXPECT_EQ(s.sink.ring, "back");
  EXPECT_EQ(s.flags.data_ending.load(), 0);
  EXPECT_EQ(s.sink.callbacks, 2);
}

// The trailing "N" could begin "NO CARRIER", so it is held back until release_held passes it to
// the ring.
TEST(ChunkScanner, BytesThatMayBeginAMarkerWaitForTheNextReadOrTheirRelease) {
  Scanner s;
  s.open_link();
  s.read("switched ON");
  EXPECT_EQ(s.sink.ring, "switched O");
  EXPECT_TRUE(s.scanner.holding());
  ASSERT_TRUE(s.scanner.release_held());
  EXPECT_EQ(s.sink.ring, "switched ON");
  EXPECT_FALSE(s.scanner.holding());
}

// read_word_after takes the text after the prefix up to a blank or line end. A 16-character word
// leaves no room for the NUL in out[16] and is malformed. A missing line end gives incomplete, and
// a missing prefix gives missing.
TEST(SettingsListing, WordsAndAddresses) {
  const struct {
    const char* text;
    WordRead result;
    const char* word;
  } words[] = {
      {"READY.\r\nSET BT NAME Unit-7\r\n", WordRead::kFound, "Unit-7"},
      {"SET BT NAME Unit 7\r\n", WordRead::kFound, "Unit"},
      {"SET BT NAME \r\n", WordRead::kFound, ""},
      {"SET BT NAME Uni", WordRead::kIncomplete, ""},
      {"SET BT CLASS 001f00\r\n", WordRead::kMissing, ""},
      {"SET BT NAME 0123456789012345\r\n", WordRead::kMalformed, ""},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.text);
    // The sentinel text shows that out is only written on a found result.
    char out[16] = "untouched";
    std::size_t length = 99;
    EXPECT_EQ(orv::bluetooth::read_word_after(w.text, std::strlen(w.text), "SET BT NAME ", out,
                                              sizeof out, &length),
              w.result);
    if (w.result == WordRead::kFound) {
      EXPECT_EQ(std::string(out), w.word);
      EXPECT_EQ(length, std::strlen(w.word));
    } else {
      EXPECT_EQ(std::string(out), "untouched");
    }
  }
  const struct {
    const char* text;
    WordRead result;
  } addresses[] = {
      {"SET BT BDADDR 00:07:80:4b:2c:19\r\n", WordRead::kFound},
      {"SET BT BDADDR 0:7:80:4B:2C:19 ", WordRead::kFound},
      {"SET BT BDADDR 00:07:80:4b:2c:1", WordRead::kIncomplete},
      {"SET BT BDADDR 00:07:80:4b:2c\r\n", WordRead::kMalformed},
      {"SET BT BDADDR 00:07:80:4b:2c:199\r\n", WordRead::kMalformed},
      {"SET BT BDADDR 00:07:80:4b:2c:19:20\r\n", WordRead::kMalformed},
      {"SET BT BDADDR 00:07:80:4b:2c:1g\r\n", WordRead::kMalformed},
  };
  // An address has six hex fields of one or two digits in either case. Five or seven fields, a
  // three-digit field or a non-hex character make it malformed; text that ends inside the last
  // field is incomplete.
  for (const auto& a : addresses) {
    SCOPED_TRACE(a.text);
    std::uint8_t address[6] = {};
    EXPECT_EQ(
        orv::bluetooth::read_address_after(a.text, std::strlen(a.text), "SET BT BDADDR ", address),
        a.result);
    if (a.result == WordRead::kFound) {
      EXPECT_EQ(std::vector<std::uint8_t>(address, address + 6),
                (std::vector<std::uint8_t>{0x00, 0x07, 0x80, 0x4B, 0x2C, 0x19}));
    }
  }
}

}  // namespace
