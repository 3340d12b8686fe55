/*
 * Maps pixels onto the controller's page layout, where each byte of a page holds eight rows of one
 * column, renders and parses ASCII art over that layout, and builds the report of where two
 * glasses differ. describe_difference scans every pixel and grows a bounding rectangle with widen.
 * It then adds the focus rectangle's corners and clips the result to the glass before printing
 * expected, actual and difference side by side, one line per row.
 */
#include "vboard/display_glass.h"

#include <algorithm>
#include <sstream>

namespace vboard {

namespace {

bool on_glass(int x, int y) { return x >= 0 && x < Glass::kWidth && y >= 0 && y < Glass::kHeight; }

// An empty area (width 0) becomes the single pixel; otherwise the rectangle grows to take in (x,
// y), with right and bottom edges exclusive. Example: {2, 3, 1, 1} widened by (5, 1) gives left 2,
// top 1, right 6, bottom 4, so {2, 1, 4, 3}.
GlassArea widen(GlassArea area, int x, int y) {
  if (area.width == 0) return {x, y, 1, 1};
  const int left = std::min(area.x, x);
  const int top = std::min(area.y, y);
  const int right = std::max(area.x + area.width, x + 1);
  const int bottom = std::max(area.y + area.height, y + 1);
  return {left, top, right - left, bottom - top};
}

// The focus may reach off the glass, so the area is cut to it; an area wholly off the glass
// becomes the empty area {}.
GlassArea clip(GlassArea area) {
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, Glass::kWidth);
  const int bottom = std::min(area.y + area.height, Glass::kHeight);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace

bool Glass::pixel(int x, int y) const {
  if (!on_glass(x, y)) return false;
  // Row y lives in page y / 8 at bit y % 8 of column x's byte; e.g. y = 13 is page 1, bit 5.
  const auto& column = pages_[static_cast<std::size_t>(y / kPageRows)][static_cast<std::size_t>(x)];
  return (static_cast<unsigned>(column) >> static_cast<unsigned>(y % kPageRows) & 1u) != 0;
}

void Glass::set_pixel(int x, int y, bool lit) {
  if (!on_glass(x, y)) return;
  auto& column = pages_[static_cast<std::size_t>(y / kPageRows)][static_cast<std::size_t>(x)];
  const auto bit = static_cast<std::uint8_t>(1u << (y % kPageRows));
  // Only that one bit changes; the other seven rows of the column keep their state.
  column = static_cast<std::uint8_t>(lit ? column | bit : column & ~bit);
}

int Glass::lit_pixels() const {
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) count += pixel(x, y) ? 1 : 0;
  }
  return count;
}

std::string Glass::ascii(int x, int y, int width, int height) const {
  std::string out;
  // One character per pixel plus a newline per row; for a width or height of zero or less the
  // loops produce an empty string.
  if (width > 0 && height > 0) {
    out.reserve((static_cast<std::size_t>(width) + 1) * static_cast<std::size_t>(height));
  }
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) out += pixel(column, row) ? kLit : kDark;
    out += '\n';
  }
  return out;
}

Glass Glass::from_ascii(const std::vector<std::string>& rows, int x, int y) {
  Glass glass;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Only kLit marks a pixel; cells that fall off the glass are dropped by set_pixel.
      if (rows[r][c] == kLit)
        glass.set_pixel(x + static_cast<int>(c), y + static_cast<int>(r), true);
    }
  }
  return glass;
}

std::string describe_difference(const Glass& expected, const Glass& actual, GlassArea focus) {
  GlassArea area;
  for (int y = 0; y < Glass::kHeight; ++y) {
    for (int x = 0; x < Glass::kWidth; ++x) {
      if (expected.pixel(x, y) != actual.pixel(x, y)) area = widen(area, x, y);
    }
  }
  // Equal glasses give the empty string before the focus is looked at, so a focus alone never
  // produces a report.
  if (area.width == 0) return {};
  if (focus.width > 0 && focus.height > 0) {
    // Widening by the focus's top-left and bottom-right pixels makes the area cover the whole
    // focus rectangle.
    area = widen(area, focus.x, focus.y);
    area = widen(area, focus.x + focus.width - 1, focus.y + focus.height - 1);
  }
  area = clip(area);
  std::ostringstream out;
  out << "glass differs in the area at (" << area.x << ", " << area.y << "), " << area.width
      << " x " << area.height << " ('+' lit only in actual, '-' only in expected):\n";
  const std::string gap = "   ";
  // Columns are at least 10 wide so the "expected" and "actual" headings fit and the three columns
  // stay aligned for narrow areas.
  const std::size_t column_width = std::max<std::size_t>(static_cast<std::size_t>(area.width), 10);
  const auto padded = [&](std::string text) {
    text.resize(column_width, ' ');
    return text;
  };
  out << padded("expected") << gap << padded("actual") << gap << "difference\n";
  for (int y = area.y; y < area.y + area.height; ++y) {
    std::string e, a, d;
    for (int x = area.x; x < area.x + area.width; ++x) {
      const bool want = expected.pixel(x, y);
      const bool got = actual.pixel(x, y);
      e += want ? Glass::kLit : Glass::kDark;
      a += got ? Glass::kLit : Glass::kDark;
      // Agreeing pixels keep their own mark, so the difference column shows the picture with only
      // the mismatches replaced.
      d += want == got ? (got ? Glass::kLit : Glass::kDark) : (got ? '+' : '-');
    }
    out << padded(e) << gap << padded(a) << gap << d << '\n';
  }
  return out.str();
}

}  // namespace vboard
