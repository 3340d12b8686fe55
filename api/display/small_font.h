// The small font of the fixed-width text: 96 glyphs in a 7 x 5 cell, as a table of 8-byte
// records ended by a record whose code is 0. Byte 0 is the character code, bytes 1 to 5 the rows
// from the top, bytes 6 and 7 unused (0). In a row byte bit 6 is the leftmost column and bit 0
// the seventh, which every glyph leaves dark; bit 7 is unused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/glyph_picture.h"

namespace orv::display {

inline constexpr std::size_t kSmallGlyphs = 96;
inline constexpr std::int32_t kSmallColumns = 7;
inline constexpr std::int32_t kSmallRows = 5;

struct SmallGlyphRecord {
  std::uint8_t code;
  std::uint8_t rows[kSmallRows];
  std::uint8_t unused[2];

  // Whether pixel (column, row) of the cell is lit.
  constexpr bool lit(std::int32_t column, std::int32_t row) const {
    const auto shift = static_cast<unsigned>(kSmallColumns - 1 - column);
    return (static_cast<unsigned>(rows[row]) >> shift & 1u) != 0;
  }
};
static_assert(sizeof(SmallGlyphRecord) == 8, "a small glyph is an 8-byte record");

// A small glyph from its picture: 5 rows of 7 pixels, the last column dark.
constexpr SmallGlyphRecord small_glyph(std::uint8_t code, glyph_picture::Rows picture) {
  namespace gp = glyph_picture;
  if (picture.size() != kSmallRows) gp::a_small_glyph_has_5_rows();
  SmallGlyphRecord record{code, {}, {}};
  std::size_t r = 0;
  for (const std::string_view row : picture) {
    if (row.size() != kSmallColumns) gp::a_small_glyph_row_has_7_columns();
    unsigned bits = 0;
    for (const char pixel : row) bits = bits << 1 | (gp::lit(pixel) ? 1u : 0u);
    if ((bits & 1u) != 0) gp::the_7th_column_of_a_small_glyph_stays_dark();
    record.rows[r++] = static_cast<std::uint8_t>(bits);
  }
  return record;
}

// The table, in its fixed order, with its end record.
extern const std::array<SmallGlyphRecord, kSmallGlyphs + 1> kSmallFont;

// The first record of `code`, or nullptr when the font does not have it (code 0 included).
const SmallGlyphRecord* find_small_glyph(std::uint8_t code);

}  // namespace orv::display
