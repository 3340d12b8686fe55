#include "display/lines.h"

#include <algorithm>

#include "orv/api_errors.h"

namespace orv::display {
namespace {

// Positions are 64-bit: the distance between two 32-bit coordinates does not fit 32 bits.
using Position = std::int64_t;

// A sloped segment from its left end: point t (0..steps) lies `t` steps along the longer axis
// and the rounded share of the other one along the shorter.
class SlopedSegment {
 public:
  SlopedSegment(Position x0, Position y0, Position x1, Position y1)
      : x0_(x0), y0_(y0), dx_(x1 - x0), dy_(y1 - y0) {
    steps_ = std::max(dx_, magnitude(dy_));
  }

  Position steps() const { return steps_; }
  Position x(Position t) const { return x0_ + share(t, dx_); }
  Position y(Position t) const {
    const Position along = share(t, magnitude(dy_));
    return dy_ < 0 ? y0_ - along : y0_ + along;
  }
  bool rising_rows() const { return dy_ >= 0; }

 private:
  static Position magnitude(Position v) { return v < 0 ? -v : v; }

  // t x d / steps rounded to the nearest whole number, halves up. Both factors are below 2^32,
  // so their product fits an unsigned 64-bit number.
  Position share(Position t, Position d) const {
    const auto steps = static_cast<std::uint64_t>(steps_);
    const std::uint64_t product = static_cast<std::uint64_t>(t) * static_cast<std::uint64_t>(d);
    return static_cast<Position>((product + steps / 2) / steps);
  }

  Position x0_, y0_, dx_, dy_;
  Position steps_ = 0;
};

// The first point of a segment whose row is on the screen or below it: rows only grow along it.
Position first_point_at_or_below_top(const SlopedSegment& segment) {
  Position low = 0;
  Position high = segment.steps();
  while (low < high) {
    const Position middle = low + (high - low) / 2;
    if (segment.y(middle) >= 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

std::int32_t draw_sloped(Framebuffer& framebuffer, const SlopedSegment& segment) {
  // Rows above the screen are skipped; finding the first row on it directly keeps the work to
  // the points on the screen whatever the coordinates.
  const Position first = segment.rising_rows() ? first_point_at_or_below_top(segment) : 0;
  for (Position t = first; t <= segment.steps(); ++t) {
    const Position y = segment.y(t);
    if (y < 0) break;  // falling rows never come back
    // Columns only grow, so once one point is on the screen every later one is.
    const Position x = segment.x(t);
    if (x < 0) return API_ERR_DISPLAY_COORDINATES;
    if (const std::int32_t rc = framebuffer.set_pixel(static_cast<std::int32_t>(x),
                                                      static_cast<std::int32_t>(y), kPixelOn)) {
      return rc;
    }
  }
  return API_ERR_NO_ERROR;
}

}  // namespace

std::int32_t draw_line(Framebuffer& framebuffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1) {
  if (x0 == x1) {
    for (Position y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
      if (const std::int32_t rc =
              framebuffer.set_pixel(x0, static_cast<std::int32_t>(y), kPixelOn)) {
        return rc;
      }
    }
    return API_ERR_NO_ERROR;
  }
  if (y0 == y1) {
    for (Position x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
      if (const std::int32_t rc =
              framebuffer.set_pixel(static_cast<std::int32_t>(x), y0, kPixelOn)) {
        return rc;
      }
    }
    return API_ERR_NO_ERROR;
  }
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  return draw_sloped(framebuffer, SlopedSegment(x0, y0, x1, y1));
}

void draw_clipped_row(Framebuffer& framebuffer, std::int32_t x0, std::int32_t x1, std::int32_t y) {
  if (y < 0 || y >= kHeight) return;
  const std::int32_t left = std::max(std::min(x0, x1), 0);
  const std::int32_t right = std::min(std::max(x0, x1), kWidth - 1);
  for (std::int32_t x = left; x <= right; ++x) framebuffer.set_pixel(x, y, kPixelOn);
}

void draw_clipped_column(Framebuffer& framebuffer, std::int32_t x, std::int32_t y0,
                         std::int32_t y1) {
  if (x < 0 || x >= kWidth) return;
  const std::int32_t top = std::max(std::min(y0, y1), 0);
  const std::int32_t bottom = std::min(std::max(y0, y1), kHeight - 1);
  for (std::int32_t y = top; y <= bottom; ++y) framebuffer.set_pixel(x, y, kPixelOn);
}

}  // namespace orv::display
