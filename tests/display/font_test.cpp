// The two font tables: their record layout, order and metrics, and the glyphs fixed bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/proportional_font.h"
#include "display/small_font.h"

namespace {

namespace display = orv::display;

// Checks the small and proportional font tables as data. For each table it checks the order of the
// codes, the zero-coded end record that closes it, and the bytes a record must keep clear or in
// range; it also checks widths and a few glyphs bit for bit. find_small_glyph returns null for an
// absent code, which small_rows turns into an empty vector so a miss fails as a mismatch.
// find_proportional_glyph instead falls back to the end record and reports the miss through its
// flag.
std::vector<std::uint8_t> small_rows(std::uint8_t code) {
  const display::SmallGlyphRecord* glyph = display::find_small_glyph(code);
  if (glyph == nullptr) return {};
  return {std::begin(glyph->rows), std::end(glyph->rows)};
}

TEST(SmallFont, HoldsItsGlyphsInTheirOrderWithAnEndRecord) {
  const std::string order =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
      "',><+!@#;*=-|?()$%~:/.\"{}& \xA1[\\]^_`";
  // kSmallGlyphs counts the glyphs without the end record; kSmallFont.back() must be that record,
  // since the order string holds no zero.
  ASSERT_EQ(order.size(), display::kSmallGlyphs);
  for (std::size_t g = 0; g < order.size(); ++g) {
    const display::SmallGlyphRecord& record = display::kSmallFont[g];
    EXPECT_EQ(record.code, static_cast<std::uint8_t>(order[g])) << g;
    EXPECT_EQ(record.unused[0] | record.unused[1], 0) << g;
    // Bits 0 and 7 of every row byte must be clear.
    for (const std::uint8_t row : record.rows) EXPECT_EQ(row & 0x81, 0) << "glyph " << g;
  }
  EXPECT_EQ(display::kSmallFont.back().code, 0);
  // Codes absent from the table, such as 0x01 and 0x95, give null rather than the end record.
  EXPECT_EQ(display::find_small_glyph(0x01), nullptr);
  EXPECT_EQ(display::find_small_glyph(0x95), nullptr);
}

TEST(SmallFont, TheFixedGlyphsAreBitForBitAsGiven) {
  const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> fixed = {
      {'0', {0x0C, 0x12, 0x12, 0x12, 0x0C}},
      {'A', {0x08, 0x14, 0x3E, 0x22, 0x22}},
      {'g', {0x38, 0x48, 0x38, 0x08, 0x70}},
      {0xA1, {0x00, 0x00, 0x10, 0x10, 0x10}},
  };
  for (const auto& [code, rows] : fixed) EXPECT_EQ(small_rows(code), rows) << code;
}

TEST(ProportionalFont, HoldsItsGlyphsInTheirOrderWithTheirWidths) {
  // '*' appears twice, first 5 wide and then 11 wide; the lookup test below relies on the first
  // being found.
  const std::vector<std::pair<char, std::int32_t>> order = {
      {'a', 6},  {'b', 7}, {'c', 6}, {'d', 7}, {'e', 6},  {'f', 4},  {'g', 7},  {'h', 7},
      {'i', 2},  {'j', 4}, {'k', 6}, {'l', 2}, {'m', 10}, {'n', 7},  {'o', 7},  {'p', 7},
      {'q', 7},  {'r', 5}, {'s', 6}, {'t', 5}, {'u', 7},  {'v', 8},  {'w', 11}, {'x', 8},
      {'y', 8},  {'z', 7}, {'0', 7}, {'1', 7}, {'2', 7},  {'3', 7},  {'4', 7},  {'5', 7},
      {'6', 7},  {'7', 7}, {'8', 7}, {'9', 7}, {'B', 8},  {'E', 7},  {'F', 7},  {'I', 2},
      {'J', 7},  {'L', 7}, {'S', 7}, {'Z', 8}, {'U', 8},  {'T', 8},  {'R', 8},  {'P', 8},
      {'N', 8},  {'H', 8}, {'D', 8}, {'A', 9}, {'C', 9},  {'G', 9},  {'K', 9},  {'O', 9},
      {'Q', 9},  {'V', 9}, {'X', 9}, {'Y', 8}, {'M', 11}, {'W', 13}, {'!', 2},  {'+', 8},
      {':', 2},  {'?', 8}, {'*', 5}, {'/', 4}, {'_', 6},  {',', 2},  {';', 2},  {'*', 11},
      {'%', 10}, {'=', 7}, {'-', 7}, {'.', 2}, {'\'', 4}, {'(', 4},  {')', 9},  {'&', 9},
      {'#', 9},  {'[', 9}, {']', 9}};
  ASSERT_EQ(order.size(), display::kProportionalGlyphs);
  for (std::size_t g = 0; g < order.size(); ++g) {
    const display::ProportionalGlyphRecord& record = display::kProportionalFont[g];
    EXPECT_EQ(record.code, static_cast<std::uint8_t>(order[g].first)) << g;
    EXPECT_EQ(record.width(), order[g].second) << order[g].first;
  }
  const display::ProportionalGlyphRecord& end = display::kProportionalFont.back();
  EXPECT_EQ(end.code, 0);
  // The end record is 7 wide; find_proportional_glyph hands it out for every unknown code.
  EXPECT_EQ(end.width(), 7);
}

TEST(ProportionalFont, RecordsAreTwoHundredBytesWithALittleEndianWidth) {
  std::uint8_t bytes[200];
  // Index 22 in the order above is 'w'; copying the raw bytes checks the record layout apart from
  // the struct's members.
  std::memcpy(bytes, &display::kProportionalFont[22], sizeof bytes);  // 'w', 11 wide
  EXPECT_EQ(bytes[0], 'w');
  // Bytes 196 to 199 hold the width with its least significant byte first, so 11 reads as 11, 0,
  // 0, 0.
  EXPECT_EQ((std::vector<std::uint8_t>{bytes + 196, bytes + 200}),
            (std::vector<std::uint8_t>{11, 0, 0, 0}));
  // The 195 bytes between the code and the width are the glyph matrix.
  for (int i = 1; i < 196; ++i) EXPECT_LE(bytes[i], 1) << "matrix bytes are 0 or 1";
}

TEST(ProportionalFont, FirstMatchWinsAndUnknownCodesGetTheEndRecord) {
  bool known = false;
  // The first '*' record, 5 wide, wins over the later 11-wide one, and the flag is set.
  EXPECT_EQ(display::find_proportional_glyph('*', &known).width(), 5);
  EXPECT_TRUE(known);
  const display::ProportionalGlyphRecord& unknown = display::find_proportional_glyph('~', &known);
  EXPECT_FALSE(known);
  EXPECT_EQ(&unknown, &display::kProportionalFont.back());
}

// Capitals and digits stand on row 11; only the signs and small letters reach below it.
TEST(ProportionalFont, CapitalsAndDigitsUseRowsZeroToEleven) {
  // Only columns below each glyph's width are checked: every capital and digit must light some
  // column at row 11 and none at row 12 or below.
  for (const auto& record : display::kProportionalFont) {
    const bool capital_or_digit =
        (record.code >= 'A' && record.code <= 'Z') || (record.code >= '0' && record.code <= '9');
    if (!capital_or_digit) continue;
    bool reaches_row_11 = false;
    for (int c = 0; c < record.width(); ++c) {
      reaches_row_11 = reaches_row_11 || record.lit(c, 11);
      for (int r = 12; r < display::kProportionalRows; ++r) {
        EXPECT_FALSE(record.lit(c, r)) << record.code << " at column " << c << ", row " << r;
      }
    }
    EXPECT_TRUE(reaches_row_11) << record.code;
  }
}

TEST(ProportionalFont, CapitalAIsAsGiven) {
  const std::vector<std::string> rows = {"...###",   "...###",    "...#.#",    "..##.##",
                                         "..##.##",  "..#...#",   ".##...##",  ".#######",
                                         ".#######", "###...###", "##.....##", "##.....##",
                                         "",         "",          ""};
  const auto& a = display::find_proportional_glyph('A');
  ASSERT_EQ(a.width(), 9);
  for (int r = 0; r < display::kProportionalRows; ++r) {
    for (int c = 0; c < display::kProportionalColumns; ++c) {
      // Rows shorter than a column, and the empty rows 12 to 14, count as dark, so every column
      // past the given text up to kProportionalColumns must be unlit.
      const bool expected = c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()) &&
                            rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#';
      EXPECT_EQ(a.lit(c, r), expected) << "row " << r << ", column " << c;
    }
  }
}

}  // namespace
