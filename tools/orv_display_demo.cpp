// orv_display_demo: draws on the virtual board's display through the device API and writes the
// glass as a PNG (or prints it as ASCII art): the demo screen of every kind of drawing, or the
// sheet of every glyph of both fonts as the text operations draw them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/proportional_font.h"
#include "display/small_font.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "vboard/board.h"
#include "vboard/display_glass.h"
#include "vboard/display_model.h"
#include "vboard/glass_png.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitFailed = 1;

constexpr char kUsage[] =
    "Usage: orv_display_demo [--sheet] [--ascii] [--pixel-size N] [output.png]\n"
    "\n"
    "Draws on the display of a virtual board through the device API and writes the glass.\n"
    "  (default)        the demo screen: shapes, both fonts, a user-defined character and\n"
    "                   scaled text, into output.png (default display_demo.png)\n"
    "  --sheet          every glyph of both fonts as the text operations draw them, three\n"
    "                   screens stacked (default display_glyphs.png)\n"
    "  --ascii          print the glass as ASCII art instead ('#' lit, '.' dark)\n"
    "  --pixel-size N   PNG points per display pixel, 1 to 16 (default 4)\n";

struct Options {
  bool sheet = false;
  bool ascii = false;
  int pixel_size = 4;
  std::string output;
};

bool parse(int argc, char* argv[], Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sheet") {
      options.sheet = true;
    } else if (arg == "--ascii") {
      options.ascii = true;
    } else if (arg == "--pixel-size" && i + 1 < argc) {
      char* end = nullptr;
      const long size = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || size < 1 || size > 16) {
        error = "--pixel-size takes 1 to 16";
        return false;
      }
      options.pixel_size = static_cast<int>(size);
    } else if (!arg.empty() && arg[0] != '-' && options.output.empty()) {
      options.output = arg;
    } else {
      error = "unknown argument " + arg;
      return false;
    }
  }
  if (options.output.empty())
    options.output = options.sheet ? "display_glyphs.png" : "display_demo.png";
  return true;
}

// Every call must succeed; a failure ends the tool with the operation's name.
void check(const char* what, std::int32_t rc) {
  if (rc == API_ERR_NO_ERROR) return;
  std::fprintf(stderr, "orv_display_demo: %s returned %d\n", what, static_cast<int>(rc));
  std::exit(kExitFailed);
}

// A picture's pixels as the bit stream API_Display_DefineCharacter takes: 16 bits an element.
std::vector<std::int32_t> bitmap_words(const std::vector<std::string>& picture, int words) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(words), 0);
  std::size_t k = 0;
  for (const std::string& row : picture) {
    for (const char pixel : row) {
      if (pixel == '#') out[k / 16] |= 0x8000 >> (k % 16);
      ++k;
    }
  }
  return out;
}

// A satellite, 14 x 10: the size-1 cell of the fixed-width text.
const std::vector<std::string> kSatellite = {"......##......",  //
                                             "......##......",  //
                                             "####..##..####",  //
                                             "##############",  //
                                             "####.####.####",  //
                                             "......##......",  //
                                             ".....####.....",  //
                                             "....#....#....",  //
                                             "...#......#...",  //
                                             ".............."};
constexpr char kSatelliteCode = '\x90';

void draw_demo() {
  check("DefineCharacter", API_Display_DefineCharacter(static_cast<unsigned char>(kSatelliteCode),
                                                       1, bitmap_words(kSatellite, 9).data()));
  check("DrawRectangle", API_Display_DrawRectangle(0, 0, 127, 63, 0));
  // The proportional font, and the user-defined character beside it.
  check("DrawText", API_Display_DrawText(3, 2, "Fix 3D"));
  const char satellite[] = {kSatelliteCode, '\0'};
  check("DrawTextSized", API_Display_DrawTextSized(53, 3, 1, satellite));
  // A sky plot: a circle, its cross, satellites as small circles.
  check("DrawCircle", API_Display_DrawCircle(14, 106, 17));
  check("DrawLine", API_Display_DrawLine(92, 17, 120, 17));
  check("DrawLine", API_Display_DrawLine(106, 3, 106, 31));
  for (const auto& [x, y] : {std::pair{100, 9}, {114, 12}, {111, 24}, {97, 22}}) {
    check("DrawCircle", API_Display_DrawCircle(1, x, y));
  }
  // The small font in its cells, and scaled text.
  check("DrawTextSized", API_Display_DrawTextSized(3, 18, 0, "SATS 09"));
  check("DrawTextScaled", API_Display_DrawTextScaled(3, 27, 1.5f, "12:45"));
  check("DrawTextSized", API_Display_DrawTextSized(3, 55, 0, "HDOP 0.9"));
  // A track of sloped lines, and signal levels as filled bars.
  check("DrawLine", API_Display_DrawLine(60, 40, 68, 30));
  check("DrawLine", API_Display_DrawLine(68, 30, 76, 35));
  check("DrawLine", API_Display_DrawLine(76, 35, 86, 21));
  const int levels[] = {8, 12, 5, 10, 14, 9};
  for (int i = 0; i < 6; ++i) {
    const int left = 66 + 10 * i;
    check("DrawRectangle", API_Display_DrawRectangle(left, 60 - levels[i], left + 6, 60, 1));
  }
}

// Draws the screens that `draw` makes, one after the other; `draw(n)` draws screen n on a
// cleared display and says whether there was anything to draw.
template <class Draw>
std::vector<vboard::Glass> screens(vboard::DisplayModel& display, Draw&& draw) {
  std::vector<vboard::Glass> out;
  for (int n = 0;; ++n) {
    check("Clear", API_Display_Clear());
    if (!draw(n)) return out;
    check("Refresh", API_Display_Refresh());
    out.push_back(display.glass());
  }
}

// The small font in its order: 18 cells a row, 6 rows.
constexpr int kSmallPerRow = 18;

bool draw_small_sheet(int screen) {
  if (screen > 0) return false;
  int n = 0;
  for (const auto& glyph : orv::display::kSmallFont) {
    if (glyph.code == 0) break;
    const char text[] = {static_cast<char>(glyph.code), '\0'};
    check("DrawTextSized", API_Display_DrawTextSized(1 + 7 * (n % kSmallPerRow),
                                                     2 + 10 * (n / kSmallPerRow), 0, text));
    ++n;
  }
  return true;
}

// The proportional font in its order, a gap of three columns between glyphs, four lines of 16
// rows a screen. The second asterisk is left out: the text operations always find the first.
constexpr int kLineHeight = 16;
constexpr int kGlyphGap = 3;

bool draw_proportional_sheet(int screen) {
  int page = 0, line = 0, x = 2;
  bool drew = false;
  std::string seen;
  for (const auto& glyph : orv::display::kProportionalFont) {
    if (glyph.code == 0) break;
    if (seen.find(static_cast<char>(glyph.code)) != std::string::npos) continue;
    seen += static_cast<char>(glyph.code);
    if (x + glyph.width() > orv::display::kWidth - 1) {
      x = 2;
      if (++line == orv::display::kHeight / kLineHeight) {
        line = 0;
        ++page;
      }
    }
    if (page == screen) {
      const char text[] = {static_cast<char>(glyph.code), '\0'};
      check("DrawText", API_Display_DrawText(x, line * kLineHeight, text));
      drew = true;
    }
    x += glyph.width() + kGlyphGap;
  }
  return drew;
}

bool write(const std::vector<vboard::Glass>& glasses, const Options& options) {
  if (options.ascii) {
    for (std::size_t i = 0; i < glasses.size(); ++i) {
      std::printf("%s%s", i == 0 ? "" : "\n", glasses[i].ascii().c_str());
    }
    return true;
  }
#if ORV_HAVE_PNG
  std::string error;
  if (!vboard::write_glass_png(glasses, options.output, error, {options.pixel_size, 2})) {
    std::fprintf(stderr, "orv_display_demo: %s\n", error.c_str());
    return false;
  }
  std::printf("%s\n", options.output.c_str());
  return true;
#else
  std::fprintf(stderr, "orv_display_demo: built without libpng; use --ascii\n");
  return false;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  std::string error;
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (!parse(argc, argv, options, error)) {
    std::fprintf(stderr, "orv_display_demo: %s\n\n%s", error.c_str(), kUsage);
    return kExitBadOptions;
  }
  vboard::Board board;
  vboard::DisplayModel& display = board.add_device<vboard::DisplayModel>("/dev/display");
  check("Reset", API_Display_Reset());
  std::vector<vboard::Glass> glasses;
  if (options.sheet) {
    glasses = screens(display, draw_small_sheet);
    for (const vboard::Glass& g : screens(display, draw_proportional_sheet)) glasses.push_back(g);
  } else {
    glasses = screens(display, [](int n) {
      if (n > 0) return false;
      draw_demo();
      return true;
    });
  }
  return write(glasses, options) ? 0 : kExitFailed;
}
