// Segments on the framebuffer, for the drawing operations. Callers hold the display lock.
#pragma once

#include <cstdint>

#include "display/framebuffer.h"

namespace orv::display {

// Lights the segment from (x0, y0) to (x1, y1), both ends included; the callers have checked that
// neither end lies right of or below the screen. A vertical or horizontal segment is drawn from
// its smaller end and stops at its first point off the screen. A sloped one is drawn from its left
// end, one pixel per step along its longer axis with the other coordinate rounded to the nearest
// pixel (so one pixel per column at least, the row moving one step at a time); points above the
// screen are skipped, the first one left of it stops the drawing. 0, or 59 at such a stop.
std::int32_t draw_line(Framebuffer& framebuffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1);

// Lights the points of row y from x0 to x1 (either order) that are on the screen.
void draw_clipped_row(Framebuffer& framebuffer, std::int32_t x0, std::int32_t x1, std::int32_t y);
// Lights the points of column x from y0 to y1 (either order) that are on the screen.
void draw_clipped_column(Framebuffer& framebuffer, std::int32_t x, std::int32_t y0,
                         std::int32_t y1);

}  // namespace orv::display
