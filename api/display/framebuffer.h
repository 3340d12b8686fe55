// The display's picture in memory: 8 pages of 128 bytes, each byte one column of the 8 rows of
// its page with bit 0 on top, the very layout the controller takes, so a page goes to the device
// as it is. Drawing changes only this copy and marks the pages it touches dirty; a refresh sends
// the dirty pages. Used only under the display lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orv/api_errors.h"

namespace orv::display {

inline constexpr std::int32_t kWidth = 128;
inline constexpr std::int32_t kHeight = 64;
inline constexpr std::int32_t kPageRows = 8;
inline constexpr std::int32_t kPageCount = kHeight / kPageRows;
inline constexpr std::size_t kPageBytes = kWidth;

using Page = std::array<std::uint8_t, kPageBytes>;
using DirtyPages = std::uint8_t;  // bit p set: page p may differ from the device

// The value of `on` that lights a pixel; every other value darkens it.
inline constexpr std::int32_t kPixelOn = 1;

inline bool on_screen(std::int32_t x, std::int32_t y) {
  return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
}

class Framebuffer {
 public:
  // `dirty_pages` is the display's own mask: it outlives a framebuffer that a reset replaces.
  explicit Framebuffer(DirtyPages& dirty_pages) : dirty_pages_(dirty_pages) {}
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  // Lights (on == kPixelOn) or darkens pixel (x, y) and marks its page dirty, even when the pixel
  // already was so: drawing on a page is what schedules it for the next refresh. 0, or 59 when
  // the point is off the screen (then nothing changes).
  std::int32_t set_pixel(std::int32_t x, std::int32_t y, std::int32_t on) {
    if (!on_screen(x, y)) return API_ERR_DISPLAY_COORDINATES;
    const auto page = static_cast<std::size_t>(y / kPageRows);
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(y % kPageRows));
    std::uint8_t& column = pages_[page][static_cast<std::size_t>(x)];
    column = static_cast<std::uint8_t>(on == kPixelOn ? column | bit : column & ~bit);
    dirty_pages_ = static_cast<DirtyPages>(dirty_pages_ | (1u << page));
    return 0;
  }

  const Page& page(std::int32_t p) const { return pages_[static_cast<std::size_t>(p)]; }

  // Every pixel dark. The dirty mask stays as it is.
  void blank() { pages_ = {}; }

 private:
  std::array<Page, kPageCount> pages_{};
  DirtyPages& dirty_pages_;
};

}  // namespace orv::display
