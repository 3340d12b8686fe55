// The three text operations and the user-defined characters on the glass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

using namespace display_test;

// Draws text through the three text calls and through user-defined characters, then refreshes and
// compares the glass. DrawTextSized uses the small font in opaque cells, 7 wide and 5 tall at size
// 0, doubled at each size up to 3. DrawText lights only a proportional glyph's lit pixels, and
// DrawTextScaled stretches those glyphs by a scale from 1 to 10. DefineCharacter takes a packed
// bit stream, built here by words_of, and the display cleanup forgets it. Each test starts after a
// successful reset, and nothing_drawn checks that refused or empty calls reached the framebuffer
// nowhere.
class Text : public DisplayTest {
 protected:
  void SetUp() override { reset(); }

  // Nothing reaches the framebuffer: a refresh after it has nothing to send.
  ::testing::AssertionResult nothing_drawn() {
    // Discarding earlier traffic leaves only the refresh's writes to count.
    display.take_traffic();
    if (API_Display_Refresh() != API_ERR_NO_ERROR) return ::testing::AssertionFailure();
    const auto writes = display.take_traffic().writes;
    // A refresh sends nothing when nothing new was drawn, so any write means an earlier call
    // reached the framebuffer.
    if (writes == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << writes << " writes after the refresh";
  }
};

const Picture kCapitalA = {"...###...", "...###...", "...#.#...", "..##.##..",
                           "..##.##..", "..#...#..", ".##...##.", ".#######.",
                           ".#######.", "###...###", "##.....##", "##.....##"};

// The small glyphs the font fixes, in their opaque 7 x 5 cells side by side.
TEST_F(Text, SizedTextDrawsTheFixedSmallGlyphs) {
  // Four cells of 7 columns from (3, 2) give the 28 columns and 5 rows compared.
  EXPECT_EQ(API_Display_DrawTextSized(3, 2, 0, "0Ag\xA1"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows({"...##.....#....###..........",  //
                     "..#..#...#.#..#..#..........",  //
                     "..#..#..#####..###.....#....",  //
                     "..#..#..#...#....#.....#....",  //
                     "...##...#...#.###......#...."},
                    3, 2));
}

TEST_F(Text, SizedCellsAreOpaque) {
  // The filled rectangle is 11 x 7; the cell at (2, 1) covers x 2 to 8 and y 1 to 5, and every
  // unlit glyph pixel inside it is darkened.
  ASSERT_EQ(API_Display_DrawRectangle(0, 0, 10, 6, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(2, 1, 0, "A"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows({"###########",  //
                     "##...#...##",  //
                     "##..#.#..##",  //
                     "##.#####.##",  //
                     "##.#...#.##",  //
                     "##.#...#.##",  //
                     "###########"}));
}

TEST_F(Text, EachSizeDoublesTheCell) {
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 1, "A"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows({"......##......",  //
                     "......##......",  //
                     "....##..##....",  //
                     "....##..##....",  //
                     "..##########..",  //
                     "..##########..",  //
                     "..##......##..",  //
                     "..##......##..",  //
                     "..##......##..",  //
                     "..##......##.."}));
  ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 3, "|"), API_ERR_NO_ERROR);
  // Size 3 scales by 8: the cell is 56 x 40, and the bar's column 3 becomes x 24 to 31 on all 40
  // rows.
  Picture bar(40, std::string(24, '.') + std::string(8, '#'));
  EXPECT_TRUE(shows(bar));
}

// The result is the last pixel's: a dark one off the screen gives 59, a lit one off the screen
// stops the text with 59 at once.
TEST_F(Text, SizedTextRunsOffTheEdgesWithTheLastPixelsResult) {
  EXPECT_EQ(API_Display_DrawTextSized(125, 0, 0, " "), API_ERR_NO_ERROR)
      << "the cell's last pixel, its bottom left one, is on the screen";
  // '-' at y 60 covers rows 60 to 64; rows 60 to 63 still reach the glass, so its stroke in the
  // cell's row 2 shows at y 62.
  EXPECT_EQ(API_Display_DrawTextSized(0, 60, 0, "-"), API_ERR_DISPLAY_COORDINATES)
      << "its last row, all dark, is below the screen";
  EXPECT_TRUE(shows({"..###.."}, 0, 62));

  ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 0, std::string(19, 'I').c_str()),
            API_ERR_DISPLAY_COORDINATES)
      << "the 19th cell starts at column 126 and its bar lies off the screen";
  std::string top, middle;
  for (int i = 0; i < 18; ++i) {
    top += "..###..";
    middle += "...#...";
  }
  // The 18 whole cells fill x 0 to 125, and x 126 and 127 stay dark because the 19th cell's bar at
  // x 129 ends the text.
  EXPECT_TRUE(shows({top + "..", middle + "..", middle + "..", middle + "..", top + ".."}));

  EXPECT_EQ(API_Display_DrawTextSized(0, 62, 0, "A"), API_ERR_DISPLAY_COORDINATES)
      << "a lit pixel below the screen stops the text";
  // At size 3 each cell is 56 wide, so 100 cells from -2000000000 end near -1999994400, still left
  // of the screen, and the last pixel gives the coordinate code.
  EXPECT_EQ(API_Display_DrawTextSized(-2000000000, 0, 3, std::string(100, ' ').c_str()),
            API_ERR_DISPLAY_COORDINATES);
}

TEST_F(Text, SizedTextChecksItsArguments) {
  // Sizes run from 0 to 3, and a start at x 128 or y 64 is refused with API_ERR_DISPLAY_PIXEL.
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 4, "A"), API_ERR_DISPLAY_FONT_SIZE);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, -1, "A"), API_ERR_DISPLAY_FONT_SIZE);
  EXPECT_EQ(API_Display_DrawTextSized(128, 0, 0, "A"), API_ERR_DISPLAY_PIXEL);
  EXPECT_EQ(API_Display_DrawTextSized(0, 64, 0, "A"), API_ERR_DISPLAY_PIXEL);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 0, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 0, ""), API_ERR_NO_ERROR);
  // Codes without a glyph or user character succeed; with the refused calls above, they leave
  // nothing for the next refresh.
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 0, "\x01\x7F"), API_ERR_NO_ERROR) << "unknown codes";
  EXPECT_TRUE(nothing_drawn());
}

// The bit stream of a picture, 16 bits per element as API_Display_DefineCharacter takes it.
std::vector<int32_t> words_of(const Picture& picture, int words) {
  // Each word holds 16 bits, most significant first: pixel k goes to word k / 16 at mask 0x8000 >>
  // (k % 16), so k = 34 gives word 2 and mask 0x2000.
  std::vector<int32_t> out(static_cast<std::size_t>(words), 0);
  std::size_t k = 0;
  for (const std::string& row : picture) {
    for (const char pixel : row) {
      if (pixel == '#') out[k / 16] |= 0x8000 >> (k % 16);
      ++k;
    }
  }
  return out;
}

// A frame with a diagonal: every edge and the bit order show.
Picture framed(int width, int height) {
  Picture picture;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      // In a 14 x 10 frame the diagonal runs from (0, 0) to (9, 9); it is not symmetric, so a
      // mirrored or transposed bit order would show.
      row += edge || x == y ? '#' : '.';
    }
    picture.push_back(row);
  }
  return picture;
}

TEST_F(Text, UserCharactersAtEachSize) {
  // Bit 0 of the stream is the top left pixel, bit 34 (word 2, its third bit) the bottom right.
  const int32_t corners[] = {0x8000, 0x0000, 0x2000};
  ASSERT_EQ(API_Display_DefineCharacter(0x90, 0, corners), API_ERR_NO_ERROR);
  // The filled rectangle under the cell shows the dark bits clearing it around the two lit
  // corners, at (1, 1) and (7, 5).
  ASSERT_EQ(API_Display_DrawRectangle(0, 0, 8, 6, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(1, 1, 0, "\x90"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows({"#########",  //
                     "##......#",  //
                     "#.......#",  //
                     "#.......#",  //
                     "#.......#",  //
                     "#......##",  //
                     "#########"}))
      << "the cell is opaque";

  const struct {
    int size, width, height, words;
  } sizes[] = {{1, 14, 10, 9}, {2, 28, 20, 35}, {3, 56, 40, 140}};
  for (const auto& s : sizes) {
    const Picture picture = framed(s.width, s.height);
    // Codes 0x91 to 0x93, one per size, so no definition meets an earlier one.
    const auto code = static_cast<int32_t>(0x90 + s.size);
    ASSERT_EQ(API_Display_DefineCharacter(code, s.size, words_of(picture, s.words).data()),
              API_ERR_NO_ERROR);
    ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
    const char text[] = {static_cast<char>(code), '\0'};
    EXPECT_EQ(API_Display_DrawTextSized(5, 3, s.size, text), API_ERR_NO_ERROR);
    EXPECT_TRUE(shows(picture, 5, 3)) << "size " << s.size;
  }
}

TEST_F(Text, AUserCharacterOfAnotherSizeLeavesItsCellAndMovesOn) {
  const int32_t all[] = {0xFFFF, 0xFFFF, 0xFFFF};
  // 0x95 holds a size-0 glyph but is drawn at size 1. Its 14-wide cell is left untouched, keeping
  // the pixel at (3, 3), and '|' follows at x 14 with its bar at x 20 and 21.
  ASSERT_EQ(API_Display_DefineCharacter(0x95, 0, all), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_SetPixel(3, 3, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 1, "\x95|"), API_ERR_NO_ERROR);
  Picture expected(10, std::string(20, '.') + "##");
  expected[3][3] = '#';
  EXPECT_TRUE(shows(expected));
}

TEST_F(Text, AUserCharacterStopsAtItsFirstPointOffTheScreen) {
  const int32_t all[] = {0xFFFF, 0xFFFF, 0xFFFF};
  // Points go along row 0 first: x 124 to 127 light up, and (128, 0) ends the character before row
  // 1.
  ASSERT_EQ(API_Display_DefineCharacter(0x9F, 0, all), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextSized(124, 0, 0, "\x9F"), API_ERR_NO_ERROR)
      << "a user character does not change the result";
  EXPECT_TRUE(shows({"####"}, 124, 0));
}

TEST_F(Text, DefiningCharacters) {
  const int32_t bits[140] = {};
  EXPECT_EQ(API_Display_DefineCharacter(0x95, 0, bits), API_ERR_NO_ERROR);
  // A defined code is refused at any size until the display cleanup.
  EXPECT_EQ(API_Display_DefineCharacter(0x95, 1, bits), API_ERR_DISPLAY_USER_CHAR_DEFINED);
  EXPECT_EQ(API_Display_DefineCharacter(0x195, 3, bits), API_ERR_DISPLAY_USER_CHAR_DEFINED)
      << "only the low 8 bits of the code count";
  // Codes 0x90 and 0x9F are accepted in these tests, while 0x8F and 0xA0 are refused.
  EXPECT_EQ(API_Display_DefineCharacter(0x8F, 0, bits), API_ERR_DISPLAY_CHARACTER);
  EXPECT_EQ(API_Display_DefineCharacter(0xA0, 0, bits), API_ERR_DISPLAY_CHARACTER);
  EXPECT_EQ(API_Display_DefineCharacter(0x96, 4, bits), API_ERR_DISPLAY_FONT_SIZE);
  EXPECT_EQ(API_Display_DefineCharacter(0x96, -1, bits), API_ERR_DISPLAY_FONT_SIZE);
  EXPECT_EQ(API_Display_DefineCharacter(0x96, 0, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_Display_DefineCharacter(0x8F, 9, bits), API_ERR_DISPLAY_CHARACTER)
      << "the code is checked first";

  EXPECT_EQ(API_Display_Cleanup(), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Reset(), API_ERR_NO_ERROR);  // the cleanup closed the device too
  EXPECT_EQ(API_Display_DrawTextSized(0, 0, 0, "\x95"), API_ERR_NO_ERROR);
  EXPECT_TRUE(nothing_drawn()) << "the cleanup forgot the character";
  EXPECT_EQ(API_Display_DefineCharacter(0x95, 1, bits), API_ERR_NO_ERROR)
      << "and the code can be defined again";
}

TEST_F(Text, ProportionalTextDrawsTheFixedCapitalA) {
  EXPECT_EQ(API_Display_DrawText(20, 10, "A"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows(kCapitalA, 20, 10));
}

TEST_F(Text, ProportionalTextIsTransparent) {
  ASSERT_EQ(API_Display_DrawRectangle(0, 0, 12, 14, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawText(1, 1, "A"), API_ERR_NO_ERROR);
  // The rectangle covers 13 x 15 pixels and all stay lit after the 'A', so the glyph's dark pixels
  // leave the glass as it was.
  EXPECT_TRUE(shows(Picture(15, std::string(13, '#'))));
}

TEST_F(Text, AnUnknownCharacterLeavesAnEightColumnGap) {
  EXPECT_EQ(API_Display_DrawText(0, 0,
                                 "A\x01"
                                 "A"),
            API_ERR_NO_ERROR);
  // The first A advances 10 columns, its width 9 plus 1, and the unknown code advances 8, so the
  // second A starts at x 18 with x 9 to 17 dark.
  Picture expected;
  for (const std::string& row : kCapitalA)
    expected.push_back(row + std::string(9, '.').append(row));
  EXPECT_TRUE(shows(expected));
}

// The result is that of the last pixel lit; text stops once x passes the last column.
TEST_F(Text, ProportionalTextClipsAndStopsAtTheRightEdge) {
  EXPECT_EQ(API_Display_DrawText(120, 0, "AA"), API_ERR_DISPLAY_COORDINATES)
      << "the last column of the first A is past the edge; the second A is not drawn";
  // The A at x 120 spans x 120 to 128, so only its columns 0 to 7 show.
  Picture clipped;
  for (const std::string& row : kCapitalA) clipped.push_back(row.substr(0, 8));
  EXPECT_TRUE(shows(clipped, 120, 0));

  ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawText(-3, 0, "A"), API_ERR_NO_ERROR)
      << "pixels left of the screen are skipped; the last one is on it";
  // At y 55 the A's rows 9 to 11 land on y 64 to 66, below the screen, where its last lit pixel
  // sets the result.
  EXPECT_EQ(API_Display_DrawText(0, 55, "A"), API_ERR_DISPLAY_COORDINATES);
}

TEST_F(Text, ProportionalTextChecksItsArguments) {
  EXPECT_EQ(API_Display_DrawText(128, 0, "A"), API_ERR_DISPLAY_PIXEL);
  EXPECT_EQ(API_Display_DrawText(0, 64, "A"), API_ERR_DISPLAY_PIXEL);
  EXPECT_EQ(API_Display_DrawText(0, 0, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_Display_DrawText(0, 0, ""), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_DrawTextScaled(0, 0, 2.0f, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_TRUE(nothing_drawn());
}

TEST_F(Text, ScaledTextAtOneIsPlainText) {
  const char text[] = "Hello, World! 0123456789 (a+b)=c";
  // Both calls start at x -4 with the same text and must return the same code.
  EXPECT_EQ(API_Display_DrawText(-4, 30, text), API_ERR_DISPLAY_COORDINATES);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  const vboard::Glass plain = display.glass();
  ASSERT_GT(plain.lit_pixels(), 500);
  ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);

  EXPECT_EQ(API_Display_DrawTextScaled(-4, 30, 1.0f, text), API_ERR_DISPLAY_COORDINATES);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_TRUE(display.glass() == plain) << vboard::describe_difference(plain, display.glass());
}

// Source row (column) n covers the output rows from floor((n - 1) x scale) + 1 to
// floor(n x scale), row 0 only the first: at scale 2 the two columns of an I become three and
// its 12 rows 23, and the next character comes floor(2 x 2) + 1 columns on.
TEST_F(Text, ScaledTextMapsRowsAndColumnsAsGiven) {
  EXPECT_EQ(API_Display_DrawTextScaled(0, 0, 2.0f, "II"), API_ERR_NO_ERROR);
  EXPECT_TRUE(shows(Picture(23, "###..###")));

  ASSERT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);
  // At scale 10 column 1 covers x 1 to 10, giving 11 columns; source row 11 would cover y 101 to
  // 110, so the glass shows all 64 rows lit.
  EXPECT_EQ(API_Display_DrawTextScaled(0, 0, 10.0f, "I"), API_ERR_DISPLAY_COORDINATES)
      << "the largest scale: the last pixel lit is below the screen";
  EXPECT_TRUE(shows(Picture(64, std::string(11, '#'))));
}

TEST_F(Text, ScaledTextRefusesScalesOutsideOneToTen) {
  // Each of these scales lies outside 1 to 10 or is NaN or infinity, and each is refused.
  for (const float scale : {0.5f, 0.999f, 10.01f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(API_Display_DrawTextScaled(0, 0, scale, "A"), API_ERR_DISPLAY_PIXEL) << scale;
    // The empty text gets the same code, so the scale is checked before the text.
    EXPECT_EQ(API_Display_DrawTextScaled(0, 0, scale, ""), API_ERR_DISPLAY_PIXEL) << scale;
  }
  EXPECT_EQ(API_Display_DrawTextScaled(128, 0, 2.0f, "A"), API_ERR_DISPLAY_PIXEL);
  EXPECT_TRUE(nothing_drawn());
}

}  // namespace
