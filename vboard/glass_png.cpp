/*
 * Renders one or more glasses into an in-memory RGB picture and writes it as a PNG through libpng.
 * `render` builds every row first, then `write_glass_png` checks the inputs, sizes the picture and
 * streams the rows to the file. Every failure returns false with `error` set, and a libpng failure
 * comes back through the setjmp point.
 */
#include "vboard/glass_png.h"

#if ORV_HAVE_PNG

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace vboard {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kBackground = {0xC9, 0xD3, 0xB6};  // the glass between pixels
constexpr Rgb kDark = {0xBD, 0xC8, 0xA8};        // a pixel that is off, barely there
constexpr Rgb kLit = {0x1F, 0x2A, 0x24};
constexpr Rgb kSeparator = {0x55, 0x5B, 0x50};  // between stacked glasses
constexpr int kMaxPixelSize = 16;

// Lets unique_ptr close the file on every return path, including the libpng error path.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The picture row by row, 3 bytes a point.
std::vector<std::vector<std::uint8_t>> render(const std::vector<Glass>& screens,
                                              const GlassPngOptions& o, int width, int height) {
  // Each glass is its pixel rows plus `border` rows above and below, all scaled by `pixel_size`.
  // One separator row follows each glass except the last, so each glass takes `screen_height + 1`
  // rows of the picture.
  const int screen_height = (Glass::kHeight + 2 * o.border) * o.pixel_size;
  std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    row.reserve(static_cast<std::size_t>(width) * 3);
    // Example with screen_height 100 and two glasses (height 201): rows 0–99 give screen 0, row
    // 100 gives within 100 (the separator), and rows 101–200 give screen 1 with within 0–99.
    const int screen = y / (screen_height + 1);
    const int within = y % (screen_height + 1);
    for (int x = 0; x < width; ++x) {
      Rgb colour = kBackground;
      if (within == screen_height) {
        colour = kSeparator;
      } else {
        // Glass coordinates start `border` cells in from the edge. With border 2 and pixel_size 4,
        // x 0–7 gives gx −2 and −1, which lie off the glass and stay background.
        const int gx = x / o.pixel_size - o.border;
        const int gy = within / o.pixel_size - o.border;
        // Above pixel size 2, the last column and row of each cell are left as background. At size
        // 4 each glass pixel becomes a 3×3 square with a one-point gap, and at sizes 1 and 2 there
        // is no gap.
        const bool in_gap = o.pixel_size > 2 && (x % o.pixel_size == o.pixel_size - 1 ||
                                                 within % o.pixel_size == o.pixel_size - 1);
        const bool on_glass = gx >= 0 && gx < Glass::kWidth && gy >= 0 && gy < Glass::kHeight;
        if (on_glass && !in_gap) {
          colour = screens[static_cast<std::size_t>(screen)].pixel(gx, gy) ? kLit : kDark;
        }
      }
      row.insert(row.end(), colour.begin(), colour.end());
    }
  }
  return rows;
}

}  // namespace

bool write_glass_png(const std::vector<Glass>& screens, const std::string& path, std::string& error,
                     GlassPngOptions options) {
  if (screens.empty()) {
    error = "no glass to write";
    return false;
  }
  // Rejecting these values keeps the sizes positive and bounded before any arithmetic or
  // allocation uses them.
  if (options.pixel_size < 1 || options.pixel_size > kMaxPixelSize || options.border < 0) {
    error = "pixel size 1 to 16, border 0 or more";
    return false;
  }
  const int width = (Glass::kWidth + 2 * options.border) * options.pixel_size;
  const int screen_height = (Glass::kHeight + 2 * options.border) * options.pixel_size;
  // The trailing `- 1` drops the separator row after the last glass.
  const int height = static_cast<int>(screens.size()) * (screen_height + 1) - 1;
  const auto rows = render(screens, options, width, height);

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  // libpng reports its failures by jumping back here; nothing below owns a resource that the
  // jump would skip (the rows and the file are released by their owners on the way out).
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows are complete before the file is opened, so libpng only streams prepared bytes.
  for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Pushes out the bytes stdio still holds, so a failed write to the file is reported here rather
  // than lost when the file is closed.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace vboard

#endif
