// Pixels, segments, rectangles and circles: framebuffer only, under the display lock.
#include <algorithm>
#include <array>
#include <cstdint>

#include "display/display_lock.h"
#include "display/framebuffer.h"
#include "display/lines.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"

namespace orv::display {
namespace {

constexpr std::int32_t kRectangleFill = 1;  // the one value of `fill` that fills
// Circles may be centred one past the last column and row, and reach well beyond the screen.
constexpr std::int32_t kCircleMaxX = kWidth;
constexpr std::int32_t kCircleMaxY = kHeight;
constexpr std::int32_t kCircleMaxRadius = 140;

bool beyond_screen(std::int32_t x, std::int32_t y) { return x >= kWidth || y >= kHeight; }

// The midpoint circle with an integer decision: each step lights one point in each octant.
void draw_circle(Framebuffer& framebuffer, std::int32_t radius, std::int32_t cx, std::int32_t cy) {
  std::int32_t i = 0;
  std::int32_t r = radius;
  std::int32_t d = 5 - 4 * radius;
  // The point where i reaches r is not drawn: the octants meet before it.
  while (r > i) {
    const std::array<std::array<std::int32_t, 2>, 8> points = {{{cx + i, cy + r},
                                                                {cx + r, cy + i},
                                                                {cx - i, cy + r},
                                                                {cx - r, cy + i},
                                                                {cx + i, cy - r},
                                                                {cx + r, cy - i},
                                                                {cx - i, cy - r},
                                                                {cx - r, cy - i}}};
    for (const auto& p : points)
      framebuffer.set_pixel(p[0], p[1], kPixelOn);  // off screen: skipped
    if (d > 0) {
      --r;
      d -= 8 * r;
    }
    ++i;
    d += 8 * i + 4;
  }
}

}  // namespace
}  // namespace orv::display

namespace display = orv::display;

int32_t API_Display_SetPixel(int32_t x, int32_t y, int32_t on) {
  if (!display::on_screen(x, y)) return API_ERR_DISPLAY_PIXEL;
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  framebuffer->set_pixel(x, y, on);
  return API_ERR_NO_ERROR;
}

int32_t API_Display_DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (display::beyond_screen(x0, y0) || display::beyond_screen(x1, y1) || (x0 == x1 && y0 == y1)) {
    return API_ERR_DISPLAY_RECTANGLE;
  }
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  return display::draw_line(*framebuffer, x0, y0, x1, y1);
}

int32_t API_Display_DrawRectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t fill) {
  if (display::beyond_screen(x0, y0) || display::beyond_screen(x1, y1) || x0 == x1 || y0 == y1) {
    return API_ERR_DISPLAY_RECTANGLE;
  }
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  // The sides are clipped to the screen, so a rectangle reaching past the top or the left edge
  // still shows the parts of it that are on the screen.
  display::draw_clipped_row(*framebuffer, x0, x1, y0);
  display::draw_clipped_column(*framebuffer, x1, y0, y1);
  display::draw_clipped_row(*framebuffer, x0, x1, y1);
  display::draw_clipped_column(*framebuffer, x0, y0, y1);
  if (fill == display::kRectangleFill) {
    const int32_t top = std::max(std::min(y0, y1), 0);
    const int32_t bottom = std::max(y0, y1);
    for (int32_t y = top; y <= bottom; ++y) display::draw_clipped_row(*framebuffer, x0, x1, y);
  }
  return API_ERR_NO_ERROR;
}

int32_t API_Display_DrawCircle(int32_t radius, int32_t cx, int32_t cy) {
  if (cx < 0 || cx > display::kCircleMaxX || cy < 0 || cy > display::kCircleMaxY ||
      radius > display::kCircleMaxRadius) {
    return API_ERR_DISPLAY_PIXEL;
  }
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  if (radius > 0) display::draw_circle(*framebuffer, radius, cx, cy);
  return API_ERR_NO_ERROR;
}
