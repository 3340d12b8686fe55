// Glyphs are kept in the source as pictures: one string per row, '#' for a lit pixel and '.' for
// a dark one, turned into the fonts' record bytes at compile time. A picture of the wrong size,
// or with another character in it, stops the compilation: the error names the broken rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orv::display::glyph_picture {

inline constexpr char kLit = '#';
inline constexpr char kDark = '.';

// Never defined: a picture that breaks a rule calls one of these in a constant expression, which
// the compiler refuses, naming the function.
void a_small_glyph_has_5_rows();
void a_small_glyph_row_has_7_columns();
void the_7th_column_of_a_small_glyph_stays_dark();
void a_proportional_glyph_has_15_rows();
void a_proportional_glyph_row_is_as_long_as_its_width();
void a_proportional_glyph_is_1_to_13_columns_wide();
void a_glyph_is_drawn_with_lit_and_dark_pixels_only();

using Rows = std::initializer_list<std::string_view>;

// Whether the pixel is lit.
constexpr bool lit(char pixel) {
  if (pixel != kLit && pixel != kDark) a_glyph_is_drawn_with_lit_and_dark_pixels_only();
  return pixel == kLit;
}

}  // namespace orv::display::glyph_picture
