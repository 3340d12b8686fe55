// Pixels, lines, rectangles and circles on the glass: each case is drawn on a fresh
// framebuffer, refreshed, and the whole glass compared with the expected picture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

using namespace display_test;

// Checks the drawing calls as a table of cases. Each case holds a call to make, the code it must
// return, and the picture the whole glass must then show at a given corner. expect_cases clears
// the framebuffer, makes the call, refreshes, and compares every pixel of the glass, so a stray
// pixel anywhere fails the case. The pixel test builds its expected glass by hand instead.
// Direction, clipping and refusal are each covered by pairs or groups of cases.
struct GlassCase {
  std::string name;
  std::function<std::int32_t()> draw;
  std::int32_t code;
  Picture picture;  // what the whole glass shows, at (x, y)
  // The picture's top left corner on the glass; every pixel outside the picture must be dark.
  int x = 0;
  int y = 0;
};

class Drawing : public DisplayTest {
 protected:
  // Each test starts from a successful reset whose traffic is discarded.
  void SetUp() override { reset(); }

  // Each case on a cleared glass: its code, then the whole glass.
  void expect_cases(const std::vector<GlassCase>& cases) {
    for (const GlassCase& c : cases) {
      // Clearing before each case keeps an earlier case's pixels out of the next comparison.
      ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
      EXPECT_EQ(c.draw(), c.code) << c.name;
      // An empty picture means a fully dark glass, so a refused call must draw nothing, not even
      // part of its shape.
      EXPECT_TRUE(shows(c.picture, c.x, c.y)) << c.name;
    }
  }
};

TEST_F(Drawing, PixelsOnTheScreenAndRefusedOffIt) {
  EXPECT_EQ(API_Display_SetPixel(127, 63, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_SetPixel(1, 0, 1), API_ERR_NO_ERROR);
  // Pixel (1, 0) is lit and then darkened, so the expected glass holds only the two corners.
  EXPECT_EQ(API_Display_SetPixel(1, 0, 2), API_ERR_NO_ERROR) << "any value but 1 darkens";
  // The screen is 128 x 64, with x from 0 to 127 and y from 0 to 63; one past any edge is refused.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{128, 0}, {0, -1}, {-1, 0}, {0, 64}}) {
    EXPECT_EQ(API_Display_SetPixel(x, y, 1), API_ERR_DISPLAY_PIXEL) << x << ", " << y;
  }
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  vboard::Glass expected;
  expected.set_pixel(0, 0, true);
  expected.set_pixel(127, 63, true);
  EXPECT_TRUE(display.glass() == expected)
      << vboard::describe_difference(expected, display.glass());
}

// Both directions of each segment draw the same pixels: every octant is covered.
TEST_F(Drawing, LinesInEveryOctant) {
  // An 8 x 3 step over 9 columns and 4 rows, drawn in runs of 2, 2, 3 and 2 pixels.
  const Picture shallow_down = {"##.......",  //
                                "..##.....",  //
                                "....###..",  //
                                ".......##"};
  const Picture shallow_up = {".......##",  //
                              "....###..",  //
                              "..##.....",  //
                              "##......."};
  const Picture steep_down = {"#...", "#...", ".#..", ".#..", "..#.",
                              "..#.", "..#.", "...#", "...#"};
  const Picture steep_up = {"...#", "...#", "..#.", "..#.", "..#.", ".#..", ".#..", "#...", "#..."};
  const Picture diagonal = {"#....", ".#...", "..#..", "...#.", "....#"};
  const Picture horizontal = {"#####"};
  const Picture vertical = {"#", "#", "#", "#"};
  // Each pair swaps the endpoints and expects the same picture, so the pixels do not depend on
  // direction; the horizontal case is drawn right to left.
  const std::vector<GlassCase> cases = {
      {"shallow, down right", [] { return API_Display_DrawLine(10, 20, 18, 23); }, 0, shallow_down,
       10, 20},
      {"shallow, up left", [] { return API_Display_DrawLine(18, 23, 10, 20); }, 0, shallow_down, 10,
       20},
      {"shallow, up right", [] { return API_Display_DrawLine(10, 23, 18, 20); }, 0, shallow_up, 10,
       20},
      {"shallow, down left", [] { return API_Display_DrawLine(18, 20, 10, 23); }, 0, shallow_up, 10,
       20},
      {"steep, down right", [] { return API_Display_DrawLine(40, 10, 43, 18); }, 0, steep_down, 40,
       10},
      {"steep, up left", [] { return API_Display_DrawLine(43, 18, 40, 10); }, 0, steep_down, 40,
       10},
      {"steep, up right", [] { return API_Display_DrawLine(40, 18, 43, 10); }, 0, steep_up, 40, 10},
      {"steep, down left", [] { return API_Display_DrawLine(43, 10, 40, 18); }, 0, steep_up, 40,
       10},
      {"diagonal", [] { return API_Display_DrawLine(64, 30, 68, 34); }, 0, diagonal, 64, 30},
      {"horizontal", [] { return API_Display_DrawLine(127, 63, 123, 63); }, 0, horizontal, 123, 63},
      {"vertical", [] { return API_Display_DrawLine(0, 3, 0, 0); }, 0, vertical, 0, 0},
  };
  expect_cases(cases);
}

TEST_F(Drawing, LinesOffTheScreenAndRefusedLines) {
  // A negative y is clipped only for a sloped line: (0, -4) to (8, 4) starts on the glass at (4,
  // 0), and even a start at -2000000000 keeps only (0, 0) to (3, 3). A negative x, or a negative y
  // on a vertical line, refuses the whole line.
  const std::vector<GlassCase> cases = {
      // Rows above the screen are skipped; the rest of the segment is drawn.
      {"sloped from above the screen",
       [] { return API_Display_DrawLine(0, -4, 8, 4); },
       0,
       {"#....", ".#...", "..#..", "...#.", "....#"},
       4,
       0},
      {"sloped from far above the screen",
       [] { return API_Display_DrawLine(-2000000000, -2000000000, 3, 3); },
       0,
       {"#...", ".#..", "..#.", "...#"},
       0,
       0},
      {"sloped from left of the screen",
       [] { return API_Display_DrawLine(-2, 0, 6, 4); },
       API_ERR_DISPLAY_COORDINATES,
       {}},
      {"horizontal from left of the screen",
       [] { return API_Display_DrawLine(-3, 2, 5, 2); },
       API_ERR_DISPLAY_COORDINATES,
       {}},
      {"vertical from above the screen",
       [] { return API_Display_DrawLine(2, -3, 2, 5); },
       API_ERR_DISPLAY_COORDINATES,
       {}},
      {"one point", [] { return API_Display_DrawLine(5, 5, 5, 5); }, API_ERR_DISPLAY_RECTANGLE, {}},
      {"past the right edge",
       [] { return API_Display_DrawLine(0, 0, 128, 5); },
       API_ERR_DISPLAY_RECTANGLE,
       {}},
      {"past the bottom",
       [] { return API_Display_DrawLine(0, 64, 5, 0); },
       API_ERR_DISPLAY_RECTANGLE,
       {}},
  };
  // A line whose ends coincide, or that has an end at x 128 or y 64, is refused with
  // API_ERR_DISPLAY_RECTANGLE rather than clipped.
  expect_cases(cases);
}

TEST_F(Drawing, RectanglesFilledAndNot) {
  // Corners are inclusive: (2, 1) to (7, 4) covers 6 columns and 4 rows.
  const Picture outline = {"######",  //
                           "#....#",  //
                           "#....#",  //
                           "######"};
  const Picture filled = {"######", "######", "######", "######"};
  // A fill of 1 fills, any other value gives the outline, and the corners may come in either
  // order. From (-3, -2) to (2, 1) only the right side at x 2 and the bottom at y 1 reach the
  // glass: column 2 on rows 0 and 1, and row 1 across x 0 to 2.
  const std::vector<GlassCase> cases = {
      {"outline", [] { return API_Display_DrawRectangle(2, 1, 7, 4, 0); }, 0, outline, 2, 1},
      {"corners the other way", [] { return API_Display_DrawRectangle(7, 4, 2, 1, 0); }, 0, outline,
       2, 1},
      {"filled", [] { return API_Display_DrawRectangle(2, 1, 7, 4, 1); }, 0, filled, 2, 1},
      {"fill 2 is an outline", [] { return API_Display_DrawRectangle(2, 1, 7, 4, 2); }, 0, outline,
       2, 1},
      {"to the corner of the screen", [] { return API_Display_DrawRectangle(122, 60, 127, 63, 0); },
       0, outline, 122, 60},
      // Sides off the screen are clipped, not lost: the parts on the screen show.
      {"past the top left corner",
       [] { return API_Display_DrawRectangle(-3, -2, 2, 1, 0); },
       0,
       {"..#", "###"},
       0,
       0},
      {"filled past the top left corner",
       [] { return API_Display_DrawRectangle(-3, -2, 2, 1, 1); },
       0,
       {"###", "###"},
       0,
       0},
      {"no width",
       [] { return API_Display_DrawRectangle(5, 1, 5, 4, 1); },
       API_ERR_DISPLAY_RECTANGLE,
       {}},
      {"no height",
       [] { return API_Display_DrawRectangle(2, 4, 7, 4, 1); },
       API_ERR_DISPLAY_RECTANGLE,
       {}},
      {"past the right edge",
       [] { return API_Display_DrawRectangle(2, 1, 128, 4, 1); },
       API_ERR_DISPLAY_RECTANGLE,
       {}},
  };
  // Equal x or equal y on both corners, or a corner at x 128, is refused.
  expect_cases(cases);
}

TEST_F(Drawing, Circles) {
  // Radius 3 around (50, 30): the top run covers x 49 to 51 at y 27, and the sides sit at x 47 and
  // 53 from y 29 to 31.
  const Picture radius_3 = {"..###..",  //
                            ".......",  //
                            "#.....#",  //
                            "#.....#",  //
                            "#.....#",  //
                            ".......",  //
                            "..###.."};
  // Centres up to 128 and 64 are accepted, while 129 and 65 are refused; radius 2 at (128, 64)
  // keeps only (127, 62) and (126, 63). A radius of 0 or below draws nothing yet succeeds, and 141
  // is refused.
  const std::vector<GlassCase> cases = {
      {"radius 1: the four neighbours",
       [] { return API_Display_DrawCircle(1, 10, 10); },
       0,
       {".#.", "#.#", ".#."},
       9,
       9},
      // The points where the octants meet are not drawn.
      {"radius 3", [] { return API_Display_DrawCircle(3, 50, 30); }, 0, radius_3, 47, 27},
      {"points off the screen are skipped",
       [] { return API_Display_DrawCircle(3, 0, 0); },
       0,
       {"...#", "...#", "....", "##.."},
       0,
       0},
      {"centred one past the corner",
       [] { return API_Display_DrawCircle(2, 128, 64); },
       0,
       {".#", "#."},
       126,
       62},
      {"radius 0", [] { return API_Display_DrawCircle(0, 10, 10); }, 0, {}},
      {"negative radius", [] { return API_Display_DrawCircle(-4, 10, 10); }, 0, {}},
      {"radius above 140",
       [] { return API_Display_DrawCircle(141, 10, 10); },
       API_ERR_DISPLAY_PIXEL,
       {}},
      {"centre past 128",
       [] { return API_Display_DrawCircle(3, 129, 10); },
       API_ERR_DISPLAY_PIXEL,
       {}},
      {"centre below 64",
       [] { return API_Display_DrawCircle(3, 10, 65); },
       API_ERR_DISPLAY_PIXEL,
       {}},
      {"negative centre",
       [] { return API_Display_DrawCircle(3, -1, 10); },
       API_ERR_DISPLAY_PIXEL,
       {}},
  };
  // Centred at (0, 0), only the points with x and y at least 0 remain: (3, 0), (3, 1), (0, 3) and
  // (1, 3).
  expect_cases(cases);
}

}  // namespace
