// The glass of the board's 128 x 64 display as a picture: pixels in the controller's layout (8
// pages of 128 columns, bit 0 the top row of its page), and the picture as ASCII art for tests
// and terminals: one line per row, '#' a lit pixel, '.' a dark one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vboard {

class Glass {
 public:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 64;
  static constexpr int kPageRows = 8;
  static constexpr int kPages = kHeight / kPageRows;
  static constexpr char kLit = '#';
  static constexpr char kDark = '.';

  using Page = std::array<std::uint8_t, kWidth>;

  bool pixel(int x, int y) const;  // false off the glass
  void set_pixel(int x, int y, bool lit);
  const Page& page(int p) const { return pages_.at(static_cast<std::size_t>(p)); }
  Page& page(int p) { return pages_.at(static_cast<std::size_t>(p)); }
  int lit_pixels() const;

  // The rectangle at (x, y) of `width` x `height` as ASCII art, rows ended by '\n'; points off
  // the glass are dark.
  std::string ascii(int x = 0, int y = 0, int width = kWidth, int height = kHeight) const;

  // A dark glass with `rows` of ASCII art ('#' lit, anything else dark) drawn at (x, y).
  static Glass from_ascii(const std::vector<std::string>& rows, int x = 0, int y = 0);

  friend bool operator==(const Glass& a, const Glass& b) { return a.pages_ == b.pages_; }
  friend bool operator!=(const Glass& a, const Glass& b) { return !(a == b); }

 private:
  std::array<Page, kPages> pages_{};
};

// Where two glasses differ, for a failing test: the smallest rectangle holding every difference
// (widened to take in `focus`, the rectangle the test drew in), shown as expected, actual and
// their difference side by side, with the rectangle's position. In the difference '+' is lit
// only in actual, '-' only in expected. Empty when the glasses are equal.
struct GlassArea {
  int x = 0, y = 0, width = 0, height = 0;
};
std::string describe_difference(const Glass& expected, const Glass& actual, GlassArea focus = {});

}  // namespace vboard
