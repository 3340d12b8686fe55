// The proportional font of the text operations: 83 glyphs as a table of 200-byte records ended
// by a record whose code is 0. Byte 0 is the character code; bytes 1 to 195 a matrix of 15 rows
// of 13 columns, row 0 at the top, one byte per pixel (1 lit, 0 dark); bytes 196 to 199 the
// advance width, a 32-bit little-endian signed number. No lit pixel lies at or beyond the width.
// Capitals and digits use rows 0 to 11, descenders reach row 14.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/glyph_picture.h"

namespace orv::display {

inline constexpr std::size_t kProportionalGlyphs = 83;
inline constexpr std::int32_t kProportionalRows = 15;
inline constexpr std::int32_t kProportionalColumns = 13;

struct ProportionalGlyphRecord {
  std::uint8_t code;
  std::uint8_t matrix[kProportionalRows][kProportionalColumns];
  std::uint8_t width_le[4];

  constexpr std::int32_t width() const {
    std::uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = w << 8 | width_le[i];
    return static_cast<std::int32_t>(w);
  }
  constexpr bool lit(std::int32_t column, std::int32_t row) const {
    return matrix[row][column] == 1;
  }
};
static_assert(sizeof(ProportionalGlyphRecord) == 200, "a proportional glyph is a 200-byte record");

// A proportional glyph from its picture: 15 rows, each exactly `width` pixels long.
constexpr ProportionalGlyphRecord proportional_glyph(std::uint8_t code, std::int32_t width,
                                                     glyph_picture::Rows picture) {
  namespace gp = glyph_picture;
  if (width < 1 || width > kProportionalColumns) gp::a_proportional_glyph_is_1_to_13_columns_wide();
  if (picture.size() != kProportionalRows) gp::a_proportional_glyph_has_15_rows();
  ProportionalGlyphRecord record{code, {}, {}};
  std::size_t r = 0;
  for (const std::string_view row : picture) {
    if (row.size() != static_cast<std::size_t>(width)) {
      gp::a_proportional_glyph_row_is_as_long_as_its_width();
    }
    for (std::size_t c = 0; c < row.size(); ++c) record.matrix[r][c] = gp::lit(row[c]) ? 1 : 0;
    ++r;
  }
  const auto w = static_cast<std::uint32_t>(width);
  for (std::size_t i = 0; i < 4; ++i) record.width_le[i] = static_cast<std::uint8_t>(w >> (8 * i));
  return record;
}

// The end record: code 0, nothing lit, and the advance of a character the font does not have.
constexpr ProportionalGlyphRecord proportional_end(std::int32_t width) {
  ProportionalGlyphRecord record{0, {}, {}};
  const auto w = static_cast<std::uint32_t>(width);
  for (std::size_t i = 0; i < 4; ++i) record.width_le[i] = static_cast<std::uint8_t>(w >> (8 * i));
  return record;
}

// The table, in its fixed order, with its end record.
extern const std::array<ProportionalGlyphRecord, kProportionalGlyphs + 1> kProportionalFont;

// The first record of `code`; the end record (nothing lit, width 7) when the font does not have
// it. `known` (when not null) says which.
const ProportionalGlyphRecord& find_proportional_glyph(std::uint8_t code, bool* known = nullptr);

}  // namespace orv::display
