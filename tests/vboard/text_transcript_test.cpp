// The transcript of a text module: bounded in size, readable when printed.
#include "vboard/text_transcript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using vboard::Transcript;
using Kind = vboard::TranscriptEntry::Kind;

TEST(Transcript, KeepsTheNewestEntriesWithinItsLimitAndCutsLongOnes) {
  // Each text such as "entry 3..." is 10 bytes, so a 100-byte limit holds 10 entries. Out of 30
  // added, the oldest 20 are dropped, leaving the first remaining entry at board_ns 20.
  Transcript transcript("gsm", 100);
  for (int i = 0; i < 30; ++i) {
    transcript.add(Kind::kFromApi, i, std::chrono::nanoseconds(i),
                   "entry " + std::to_string(i % 10) + "...");
  }
  EXPECT_EQ(transcript.entries().size(), 10u);  // ten bytes each
  EXPECT_EQ(transcript.dropped(), 20u);
  EXPECT_EQ(transcript.entries().front().board_ns, 20);
  EXPECT_THAT(transcript.to_string(),
              testing::StartsWith("transcript of gsm: 10 entries (20 earlier ones dropped)\n"));

  Transcript flood("bt");
  // Only the text is cut to kMaxEntryBytes. size keeps the full 5000, which the printed form
  // reports.
  flood.add(Kind::kToApi, 0, {}, std::string(5000, 'x'));
  ASSERT_EQ(flood.entries().size(), 1u);
  EXPECT_EQ(flood.entries()[0].text.size(), Transcript::kMaxEntryBytes);
  EXPECT_EQ(flood.entries()[0].size, 5000u);
  EXPECT_THAT(flood.to_string(), testing::HasSubstr("x\" ... (5000 bytes in all)\n"));
}

TEST(Transcript, BytesAreQuotedWithCEscapes) {
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"AT\r\n", R"("AT\r\n")"},
      {std::string("a\0\x7F\xFF", 4), R"("a\x00\x7F\xFF")"},
      {"\"\\\t", R"("\"\\\t")"},
  };
  // Bytes that cannot be printed appear as \x with two uppercase hex digits, while quote,
  // backslash and tab use their C escapes.
  for (const auto& c : cases) EXPECT_EQ(vboard::quoted(c.bytes), c.shown);
}

}  // namespace
