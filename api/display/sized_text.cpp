// Text in the small font's fixed cells, doubled per size, and the user-defined characters:
// opaque (each cell's dark pixels are drawn too), cells side by side without a gap.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "display/display_lock.h"
#include "display/framebuffer.h"
#include "display/sized_cells.h"
#include "display/small_font.h"
#include "display/user_characters.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"

namespace orv::display {
namespace {

// Cells run off the right edge without a stop, so their positions are 64-bit; every column past
// the screen is as far off it as the first one.
std::int32_t on_or_past_right_edge(std::int64_t x) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(x, kWidth));
}

// A user character's bits in stream order, lit and dark; the first point off the screen ends
// the character, and its result is not reported.
void draw_user_character(Framebuffer& framebuffer, std::int64_t x, std::int32_t y,
                         const CellSize& cell, const UserBitmap& bitmap) {
  const auto bits = static_cast<std::size_t>(cell.width) * static_cast<std::size_t>(cell.height);
  for (std::size_t k = 0; k < bits; ++k) {
    const auto column = static_cast<std::int32_t>(k % static_cast<std::size_t>(cell.width));
    const auto row = static_cast<std::int32_t>(k / static_cast<std::size_t>(cell.width));
    const std::int32_t on = bitmap.bit(k) ? kPixelOn : 0;
    if (framebuffer.set_pixel(on_or_past_right_edge(x + column), y + row, on) != 0) return;
  }
}

// A small glyph doubled `size` times, row by row from the top, each row from its right end.
// A lit pixel off the screen stops the whole text (nullopt); otherwise the result of the last
// pixel written.
std::optional<std::int32_t> draw_small_glyph(Framebuffer& framebuffer, std::int64_t x,
                                             std::int32_t y, std::int32_t size,
                                             const CellSize& cell, const SmallGlyphRecord& glyph) {
  std::int32_t result = API_ERR_NO_ERROR;
  for (std::int32_t row = 0; row < cell.height; ++row) {
    for (std::int32_t column = cell.width - 1; column >= 0; --column) {
      const bool lit = glyph.lit(column >> size, row >> size);
      result =
          framebuffer.set_pixel(on_or_past_right_edge(x + column), y + row, lit ? kPixelOn : 0);
      if (lit && result != API_ERR_NO_ERROR) return std::nullopt;
    }
  }
  return result;
}

}  // namespace
}  // namespace orv::display

namespace display = orv::display;

int32_t API_Display_DrawTextSized(int32_t x, int32_t y, int32_t size, const char* text) {
  if (text == nullptr) return API_ERR_INVALID_PARAMETERS;
  if (!display::valid_cell_size(size)) return API_ERR_DISPLAY_FONT_SIZE;
  if (x >= display::kWidth || y >= display::kHeight) return API_ERR_DISPLAY_PIXEL;
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  const display::CellSize& cell = display::cell_size(size);
  int32_t result = API_ERR_NO_ERROR;
  std::int64_t left = x;
  for (const char* c = text; *c != '\0'; ++c, left += cell.width) {
    const auto code = static_cast<std::uint8_t>(*c);
    if (display::is_user_code(code)) {
      // No character of this code at this size: the cell stays as it is.
      if (const auto bitmap = display::find_user_character(code, size)) {
        display::draw_user_character(*framebuffer, left, y, cell, *bitmap);
      }
      continue;
    }
    const display::SmallGlyphRecord* glyph = display::find_small_glyph(code);
    if (glyph == nullptr) continue;
    const auto drawn = display::draw_small_glyph(*framebuffer, left, y, size, cell, *glyph);
    if (!drawn) return API_ERR_DISPLAY_COORDINATES;
    result = *drawn;
  }
  return result;
}
