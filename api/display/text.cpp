// Text in the proportional font, at its own size or scaled: transparent (only lit pixels are
// drawn), each character advancing by its width plus one column.
#include <array>
#include <cmath>
#include <cstdint>

#include "display/display_lock.h"
#include "display/framebuffer.h"
#include "display/proportional_font.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"

namespace orv::display {
namespace {

constexpr float kMinScale = 1.0f;
// The cell grows with the square of the scale; ten times covers the whole screen with one glyph.
constexpr std::size_t kMaxWholeScale = 10;
constexpr float kMaxScale = static_cast<float>(kMaxWholeScale);
constexpr std::size_t kMaxScaledColumns = std::size_t{kProportionalColumns} * kMaxWholeScale;
constexpr std::size_t kMaxScaledRows = std::size_t{kProportionalRows} * kMaxWholeScale;
constexpr std::int8_t kNotCovered = -1;

bool valid_scale(float scale) { return scale >= kMinScale && scale <= kMaxScale; }  // NaN: false

std::int32_t scaled(std::int32_t length, float scale) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(length) * scale));
}

// Which source row (or column) each output row (or column) of a scaled cell shows: source line
// n covers the output lines from floor((n - 1) x scale) + 1 to floor(n x scale), and line 0
// only output line 0; output lines that no source line covers stay dark. At scale 1 every
// output line shows its own source line.
template <std::size_t kMax>
class LineMap {
 public:
  LineMap(std::int32_t source_lines, float scale) : length_(scaled(source_lines, scale)) {
    lines_.fill(kNotCovered);
    for (std::int32_t n = 0; n < source_lines; ++n) {
      const std::int32_t first = n == 0 ? 0 : scaled(n - 1, scale) + 1;
      const std::int32_t last = n == 0 ? 0 : scaled(n, scale);
      for (std::int32_t o = first; o <= last && o < length_; ++o) {
        lines_[static_cast<std::size_t>(o)] = static_cast<std::int8_t>(n);
      }
    }
  }
  std::int32_t length() const { return length_; }
  std::int32_t source(std::int32_t output) const {
    return lines_[static_cast<std::size_t>(output)];
  }

 private:
  std::int32_t length_;
  std::array<std::int8_t, kMax> lines_{};
};

// Draws `text` from (x, y): each glyph column by column, each column from the top. Returns the
// result of the last pixel lit (0, or 59 off the screen). Stops once x passes the last column.
std::int32_t draw_proportional(Framebuffer& framebuffer, std::int32_t x, std::int32_t y,
                               float scale, const char* text) {
  const LineMap<kMaxScaledColumns> columns(kProportionalColumns, scale);
  const LineMap<kMaxScaledRows> rows(kProportionalRows, scale);
  std::int32_t result = API_ERR_NO_ERROR;
  for (const char* c = text; *c != '\0'; ++c) {
    // A character the font lacks finds the end record: nothing lit, the end record's advance.
    const ProportionalGlyphRecord& glyph = find_proportional_glyph(static_cast<std::uint8_t>(*c));
    for (std::int32_t column = 0; column < columns.length(); ++column) {
      const std::int32_t source_column = columns.source(column);
      if (source_column == kNotCovered) continue;
      for (std::int32_t row = 0; row < rows.length(); ++row) {
        const std::int32_t source_row = rows.source(row);
        if (source_row == kNotCovered || !glyph.lit(source_column, source_row)) continue;
        result = framebuffer.set_pixel(x + column, y + row, kPixelOn);
      }
    }
    x += scaled(glyph.width(), scale) + 1;
    if (x >= kWidth) break;
  }
  return result;
}

std::int32_t draw_text(std::int32_t x, std::int32_t y, float scale, const char* text) {
  if (text == nullptr) return API_ERR_INVALID_PARAMETERS;
  if (x >= kWidth || y >= kHeight || !valid_scale(scale)) return API_ERR_DISPLAY_PIXEL;
  const LockedDisplay locked;
  Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  return draw_proportional(*framebuffer, x, y, scale, text);
}

}  // namespace
}  // namespace orv::display

namespace display = orv::display;

int32_t API_Display_DrawText(int32_t x, int32_t y, const char* text) {
  // The scaled drawing at scale 1 is exactly the plain one: one algorithm for both.
  return display::draw_text(x, y, 1.0f, text);
}

int32_t API_Display_DrawTextScaled(int32_t x, int32_t y, float scale, const char* text) {
  return display::draw_text(x, y, scale, text);
}
