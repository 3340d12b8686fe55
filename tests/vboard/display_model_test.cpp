// The display model as a driver user sees it through the seam: commands and data decoded onto
// the glass, the traffic and breaches it counts, its faults, and the glass as a picture.
#include "vboard/display_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "vboard/board.h"
#include "vboard/display_glass.h"

#if ORV_HAVE_PNG
#include <png.h>

#include "vboard/glass_png.h"
#endif

namespace {

namespace sys = orv::sys;
using Bytes = std::vector<std::uint8_t>;

// The display is opened write-only in SetUp, since other modes get EACCES. select passes 0 for the
// command stream and 1 for data through kSelectRequest, and send selects and then writes.
class DisplayModelTest : public ::testing::Test {
 protected:
  void SetUp() override { fd = sys::open("/dev/display", O_WRONLY); }

  int select(std::int32_t what) {
    return sys::ioctl(fd, vboard::DisplayModel::kSelectRequest, &what);
  }
  ssize_t send(std::int32_t what, const Bytes& bytes) {
    // When the select fails, no write is made at all and -1 comes back.
    if (select(what) != 0) return -1;
    return sys::write(fd, bytes.data(), bytes.size());
  }

  vboard::Board board;
  vboard::DisplayModel& display = board.add_device<vboard::DisplayModel>("/dev/display");
  int fd = -1;
};

TEST_F(DisplayModelTest, DecodesPageColumnAndDataOntoTheGlass) {
  ASSERT_GE(fd, 0);
  // The page is the low nibble of 0xB3, 3. The column takes its low nibble from 0x05 and its high
  // nibble from 0x12, giving 0x25 = 37.
  EXPECT_EQ(send(0, {0xB3, 0x05, 0x12}), 3);  // page 3, column 0x25
  // Each data byte is an 8-pixel column of the page, with bit 0 at the top, and page 3 spans y 24
  // to 31. So 0x01 lights (37, 24), 0x80 lights (38, 31) and 0xFF lights all of x 39, which makes
  // 1 + 1 + 8 = 10 lit pixels.
  EXPECT_EQ(send(1, {0x01, 0x80, 0xFF}), 3);
  EXPECT_TRUE(display.pixel(37, 24));
  EXPECT_TRUE(display.pixel(38, 31));
  for (int y = 24; y < 32; ++y) EXPECT_TRUE(display.pixel(39, y)) << y;
  EXPECT_EQ(display.glass().lit_pixels(), 10);
  EXPECT_EQ(display.page(3)[37], 0x01);

  // 0x81 takes the next command byte as the contrast.
  EXPECT_EQ(send(0, {0x81, 0x2C}), 2);
  EXPECT_EQ(display.contrast(), 0x2C);
  // take_traffic returns the counts since the last take and restarts them: 3 + 3 + 2 = 8 bytes in
  // 3 writes after 3 selects.
  const auto traffic = display.take_traffic();
  EXPECT_EQ(traffic.bytes, 8u);
  EXPECT_EQ(traffic.writes, 3u);
  EXPECT_EQ(traffic.selects, 3u);
  EXPECT_EQ(display.take_traffic(), vboard::DisplayModel::Traffic{}) << "taken: counting anew";
  EXPECT_EQ(display.breaches().total(), 0);
  // Each recorded write is prefixed with the stream that was selected for it.
  EXPECT_EQ(display.selected_writes(),
            (std::vector<Bytes>{{0, 0xB3, 0x05, 0x12}, {1, 0x01, 0x80, 0xFF}, {0, 0x81, 0x2C}}));
}

TEST_F(DisplayModelTest, CountsWhatACorrectDriverUserNeverDoes) {
  // A write with no select before it is still accepted, but it counts as a breach.
  EXPECT_EQ(sys::write(fd, "\xB0", 1), 1);
  EXPECT_EQ(display.breaches().writes_without_select, 1);
  // 0x0F and 0x17 give column 0x7F = 127, the last one, so of the three data bytes two fall past
  // it.
  EXPECT_EQ(send(0, {0xB0, 0x0F, 0x17}), 3);  // column 127
  EXPECT_EQ(send(1, {0xFF, 0xFF, 0xFF}), 3);
  EXPECT_EQ(display.breaches().data_past_last_column, 2) << "only the first byte fits";
  EXPECT_TRUE(display.pixel(127, 0));
  EXPECT_EQ(send(0, {0xAE}), 1);
  EXPECT_EQ(display.breaches().unknown_commands, 1);

  std::int32_t two = 2;
  // A select of 2 is refused with EINVAL and an unknown request with ENOTTY, and both count as
  // refused selects.
  EXPECT_EQ(sys::ioctl(fd, vboard::DisplayModel::kSelectRequest, &two), -1);
  EXPECT_EQ(errno, EINVAL);
  std::int32_t zero = 0;
  EXPECT_EQ(sys::ioctl(fd, 0x4004FF0BUL, &zero), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(display.breaches().refused_selects, 2);

  EXPECT_EQ(sys::open("/dev/display", O_RDWR), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(display.breaches().opens_not_write_only, 1);
  // The breaches add up to 1 + 2 + 1 + 2 + 1 = 7.
  EXPECT_EQ(display.breaches().total(), 7);
}

TEST_F(DisplayModelTest, Faults) {
  // The next two data writes each take half of what is asked: 128 gives 64 and 10 gives 5. The
  // third write is whole, and command writes neither shorten nor use up the count.
  display.short_data_writes(2);
  EXPECT_EQ(send(0, {0xB0, 0x00, 0x10}), 3) << "commands are never short";
  EXPECT_EQ(send(1, Bytes(128, 0xFF)), 64);
  EXPECT_EQ(send(1, Bytes(10, 0xFF)), 5);
  EXPECT_EQ(send(1, Bytes(10, 0xFF)), 10);
  // Traffic counts only the bytes actually taken.
  EXPECT_EQ(display.take_traffic().bytes, 3u + 64u + 5u + 10u);

  display.fail_writes(true);
  EXPECT_EQ(send(1, {0xFF}), -1);
  EXPECT_EQ(errno, EIO);
  display.fail_writes(false);
  display.fail_selects(true);
  EXPECT_EQ(select(0), -1);
  EXPECT_EQ(errno, EIO);
  display.fail_selects(false);

  // The fault refuses one open with the given errno. Three opens are tried in this test, and
  // opens() reports 2.
  display.fail_next_open(ENODEV);
  EXPECT_EQ(sys::open("/dev/display", O_WRONLY), -1);
  EXPECT_EQ(errno, ENODEV);
  const int second = sys::open("/dev/display", O_WRONLY);
  EXPECT_GE(second, 0) << "the fault is for one open";
  EXPECT_EQ(display.opens(), 2);
}

// Two models with the same options get identical noisy glass, while a default model's glass is
// blank.
TEST(DisplayModelGlass, ANoisyGlassIsGarbageAndTheSameForTheSameSeed) {
  vboard::DisplayModel::Options options;
  options.noisy_glass = true;
  const vboard::DisplayModel a(options), b(options);
  EXPECT_GT(a.glass().lit_pixels(), 2000);
  EXPECT_TRUE(a.glass() == b.glass());
  EXPECT_EQ(vboard::DisplayModel().glass().lit_pixels(), 0);
}

TEST(DisplayGlass, AsciiArtAndTheDifferenceOfTwoGlasses) {
  // from_ascii puts the pattern's top-left at (10, 20), with '#' lit. ascii(9, 19, 5, 4) renders a
  // 5 x 4 window, leaving a one-pixel border around it.
  const vboard::Glass expected = vboard::Glass::from_ascii({"#.#", ".#."}, 10, 20);
  EXPECT_EQ(expected.ascii(9, 19, 5, 4), ".....\n.#.#.\n..#..\n.....\n");
  vboard::Glass actual = expected;
  EXPECT_EQ(vboard::describe_difference(expected, actual), "");
  // Unlighting (12, 20) and lighting (13, 21) make the differences span a 2 x 2 box at (12, 20).
  actual.set_pixel(12, 20, false);
  actual.set_pixel(13, 21, true);
  EXPECT_EQ(vboard::describe_difference(expected, actual),
            "glass differs in the area at (12, 20), 2 x 2 ('+' lit only in actual, '-' only in "
            "expected):\n"
            "expected     actual       difference\n"
            "#.           ..           -.\n"
            "..           .#           .+\n");
}

#if ORV_HAVE_PNG
TEST_F(DisplayModelTest, TheGlassAsAPng) {
  EXPECT_EQ(send(0, {0xB0, 0x00, 0x10}), 3);
  EXPECT_EQ(send(1, {0x01}), 1);  // pixel (0, 0)
  const std::string path = board.sandbox() + "/glass.png";
  std::string error;
  ASSERT_TRUE(display.write_png(path, error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  image.format = PNG_FORMAT_GRAY;
  // In gray format each point is one byte, indexed by the lambda below as y * width + x.
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  // 4 points a pixel, 2 pixels of margin: glass pixel (x, y) starts at point (4x + 8, 4y + 8).
  EXPECT_EQ(image.width, 528u);
  // 528 = 4 * 128 + 2 * 8 and 272 = 4 * 64 + 2 * 8, so the glass is 128 x 64 pixels.
  EXPECT_EQ(image.height, 272u);
  const auto at = [&](unsigned x, unsigned y) { return pixels[y * image.width + x]; };
  // Point (8, 8) starts pixel (0, 0), and point (12, 8) starts pixel (1, 0).
  EXPECT_LT(at(8, 8), 80) << "the lit pixel is dark";
  EXPECT_GT(at(12, 8), 160) << "its neighbour is pale";
  EXPECT_GT(at(0, 0), 160) << "the margin is pale";

  // An empty list of glasses is refused, and a file in a missing directory fails with an error
  // naming "cannot create".
  EXPECT_FALSE(vboard::write_glass_png({}, path, error));
  EXPECT_FALSE(
      vboard::write_glass_png({vboard::Glass{}}, board.sandbox() + "/no/such/dir.png", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}
#endif

}  // namespace
