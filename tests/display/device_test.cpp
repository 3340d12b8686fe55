// The display device: the bytes each operation sends, what the glass shows after them, and the
// operations that must not touch the device.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

// A framebuffer allocation that fails on demand: the module allocates with the nothrow form.
std::atomic<bool> g_refuse_allocations{false};

}  // namespace

// Replaces the global nothrow operator new for this test binary: it returns null while
// g_refuse_allocations is set, and otherwise forwards to the throwing form and turns any exception
// into null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuse_allocations.load()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using namespace display_test;

class DisplayDevice : public DisplayTest {};

// Starts the glass with random lit pixels, like power-up garbage.
class NoisyDisplay : public DisplayTest {
 protected:
  NoisyDisplay() : DisplayTest({/*noisy_glass=*/true}) {}
};

// A page of all zeros except one column's byte, e.g. column 5 holding 0x10.
vboard::Glass::Page page_with(std::size_t column, std::uint8_t bits) {
  vboard::Glass::Page page{};
  page[column] = bits;
  return page;
}

// Pixel (5, 20) lies on page 20 / 8 = 2, at bit 20 % 8 = 4, so column 5 holds 0x10. Drawing only
// marks the page; Refresh sends its address and then its data, which makes 2 selects, 2 writes and
// 131 bytes.
TEST_F(DisplayDevice, OnePixelSendsExactlyItsPage) {
  reset();
  ASSERT_EQ(API_Display_SetPixel(5, 20, 1), API_ERR_NO_ERROR);
  EXPECT_TRUE(display.selected_writes().empty()) << "drawing alone writes nothing";

  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);

  EXPECT_EQ(display.selected_writes(),
            (std::vector<Bytes>{page_address(2), page_data(page_with(5, 0x10))}));
  const auto traffic = display.take_traffic();
  EXPECT_EQ(traffic.selects, 2u);
  EXPECT_EQ(traffic.writes, 2u);
  EXPECT_EQ(traffic.bytes, 131u);
  EXPECT_TRUE(glass_shows(display.glass(), {"#"}, 5, 20));
}

// A successful refresh clears the dirty pages, so a refresh with nothing new drawn sends no
// traffic.
TEST_F(DisplayDevice, ARefreshWithNothingDrawnWritesNothing) {
  reset();
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  display.take_traffic();

  EXPECT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.take_traffic(), vboard::DisplayModel::Traffic{});
}

// (0, 0) lies on page 0, bit 0 (0x01), and (127, 63) on page 7, bit 7 (0x80). Pages go out in
// ascending order whatever the drawing order, and clearing a pixel marks its page too, which is
// then sent as all zeros.
TEST_F(DisplayDevice, PagesGoInOrderAndDarkeningAPixelSendsItsPageToo) {
  reset();
  ASSERT_EQ(API_Display_SetPixel(127, 63, 1), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.selected_writes(),
            (std::vector<Bytes>{page_address(0), page_data(page_with(0, 0x01)), page_address(7),
                                page_data(page_with(127, 0x80))}));

  ASSERT_EQ(API_Display_SetPixel(127, 63, 0), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.selected_writes().back(), page_data({}));
  EXPECT_TRUE(glass_shows(display.glass(), {"#"}));
}

// Clear writes all 8 pages as zeros, with addresses 0 to 7 in order, so it also wipes the garbage
// on pages never drawn on and leaves no page dirty.
TEST_F(NoisyDisplay, ClearDarkensEveryPageEvenThoseNeverDrawnOn) {
  ASSERT_GT(display.glass().lit_pixels(), 1000) << "the glass starts with power-up garbage";
  reset();
  ASSERT_EQ(API_Display_SetPixel(3, 3, 1), API_ERR_NO_ERROR);

  EXPECT_EQ(API_Display_Clear(), API_ERR_NO_ERROR);

  EXPECT_EQ(display.glass().lit_pixels(), 0) << display.ascii();
  const auto writes = display.selected_writes();
  ASSERT_GE(writes.size(), 16u);
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(writes[static_cast<std::size_t>(2 * p)], page_address(p));
    EXPECT_EQ(writes[static_cast<std::size_t>(2 * p + 1)], page_data({}));
  }
  display.take_traffic();
  EXPECT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.take_traffic().writes, 0u) << "the clear leaves nothing to refresh";
}

// 300 is 0x12C, and only its low byte 0x2C follows the 0 and 0x81 bytes.
TEST_F(DisplayDevice, ContrastSendsItsCommandWithTheLowEightBits) {
  reset();
  EXPECT_EQ(API_Display_SetContrast(300), API_ERR_NO_ERROR);
  EXPECT_EQ(display.selected_writes(), (std::vector<Bytes>{{0, 0x81, 0x2C}}));
  EXPECT_EQ(display.contrast(), 0x2C);
}

// A second Reset opens the device again and closes the first descriptor. Page 0, already
// refreshed, keeps its picture on the glass; page 3, only drawn, is sent blank through the new
// descriptor. Every event after the reset belongs to open 2, and the new framebuffer starts with
// no dirty page.
TEST_F(DisplayDevice, ASecondResetSendsDirtyPagesBlankOnTheNewDescriptorAndKeepsFlushedOnes) {
  reset();
  ASSERT_EQ(API_Display_SetPixel(1, 1, 1), API_ERR_NO_ERROR);  // page 0, refreshed
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_SetPixel(1, 30, 1), API_ERR_NO_ERROR);  // page 3, only drawn
  const std::size_t before = display.transcript().size();

  ASSERT_EQ(API_Display_Reset(), API_ERR_NO_ERROR);

  EXPECT_EQ(display.opens(), 2);
  EXPECT_EQ(board.open_count("/dev/display"), 1) << "the first descriptor is closed";
  const auto events = display.transcript();
  ASSERT_EQ(events.size(), before + 4);
  for (std::size_t i = before; i < events.size(); ++i) EXPECT_EQ(events[i].open, 2) << events[i];
  const auto writes = display.selected_writes();
  EXPECT_EQ(std::vector<Bytes>(writes.end() - 2, writes.end()),
            (std::vector<Bytes>{page_address(3), page_data({})}));
  EXPECT_TRUE(glass_shows(display.glass(), {"#"}, 1, 1)) << "the refreshed page keeps its picture";

  display.take_traffic();
  EXPECT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.take_traffic().writes, 0u) << "the reset leaves the mask clear";
  EXPECT_EQ(API_Display_SetPixel(1, 1, 0), API_ERR_NO_ERROR) << "the new framebuffer draws";
}

// Pixels at y 8, 32 and 48 lie on pages 1, 4 and 6. With the first data write cut short, Refresh
// returns API_ERR_DISPLAY_COORDINATES but still sends pages 4 and 6. Page 1 is not dirty
// afterwards, so the next refresh sends nothing until it is drawn on again.
TEST_F(DisplayDevice, AShortPageGives59AndTheLaterPagesAreStillSent) {
  reset();
  for (const int y : {8, 32, 48}) ASSERT_EQ(API_Display_SetPixel(100, y, 1), API_ERR_NO_ERROR);
  display.short_data_writes(1);

  EXPECT_EQ(API_Display_Refresh(), API_ERR_DISPLAY_COORDINATES);
  EXPECT_FALSE(display.pixel(100, 8)) << "page 1 got only its first half";
  EXPECT_TRUE(display.pixel(100, 32));
  EXPECT_TRUE(display.pixel(100, 48));

  display.take_traffic();
  EXPECT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  EXPECT_EQ(display.take_traffic().writes, 0u) << "the failed page waits until it is drawn on";
  ASSERT_EQ(API_Display_SetPixel(100, 8, 1), API_ERR_NO_ERROR);
  // Row offsets 0, 24 and 40 from y 8 are the rows 8, 32 and 48.
  EXPECT_TRUE(
      shows({"#", "", "", "",  "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
             "",  "", "", "#", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "#"},
            100, 8));
}

// A device that refuses the select or the write: no byte lands where the controller happens to
// point, and the failure is reported.
TEST_F(DisplayDevice, RefusedSelectsAndWritesAreReportedAndSendNothingAstray) {
  // With selects refused, Refresh, SetContrast and Clear each report API_ERR_DISPLAY_COORDINATES,
  // and no write reaches the device; with writes refused, the same calls fail the same way, no
  // contrast is recorded and the glass stays dark.
  reset();
  display.fail_selects(true);
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_Refresh(), API_ERR_DISPLAY_COORDINATES);
  EXPECT_EQ(API_Display_SetContrast(10), API_ERR_DISPLAY_COORDINATES);
  EXPECT_EQ(API_Display_Clear(), API_ERR_DISPLAY_COORDINATES);
  EXPECT_TRUE(display.selected_writes().empty());

  display.fail_selects(false);
  display.fail_writes(true);
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_Refresh(), API_ERR_DISPLAY_COORDINATES);
  EXPECT_EQ(API_Display_SetContrast(10), API_ERR_DISPLAY_COORDINATES);
  EXPECT_EQ(API_Display_Clear(), API_ERR_DISPLAY_COORDINATES);
  EXPECT_FALSE(display.contrast().has_value());
  EXPECT_EQ(display.glass().lit_pixels(), 0);
}

// Every operation that needs the device or the framebuffer, before any reset: its code, and not
// one system call on any descriptor (0 included).
struct Untouched {
  // Used in failure messages.
  const char* name;
  std::function<std::int32_t()> call;
  // The code the call must return.
  std::int32_t code;
};

// Takes the board's write and ioctl counts, runs each call and checks its code, then requires the
// same counts and an empty display transcript.
void expect_nothing_touched(const std::vector<Untouched>& calls, const vboard::Board& board,
                            const vboard::DisplayModel& display) {
  const auto writes = board.calls(vboard::SeamCall::kWrite);
  const auto ioctls = board.calls(vboard::SeamCall::kIoctl);
  for (const auto& c : calls) EXPECT_EQ(c.call(), c.code) << c.name;
  EXPECT_EQ(board.calls(vboard::SeamCall::kWrite), writes);
  EXPECT_EQ(board.calls(vboard::SeamCall::kIoctl), ioctls);
  EXPECT_TRUE(display.transcript().empty());
}

// Built once as a static and copied by tests that add SetContrast, which needs only the open
// device and so returns API_ERR_DISPLAY_OPEN rather than API_ERR_DISPLAY_RESET.
const std::vector<Untouched>& calls_without_framebuffer() {
  static const std::vector<Untouched> calls = {
      {"refresh", [] { return API_Display_Refresh(); }, API_ERR_DISPLAY_RESET},
      {"clear", [] { return API_Display_Clear(); }, API_ERR_DISPLAY_RESET},
      {"pixel", [] { return API_Display_SetPixel(1, 1, 1); }, API_ERR_DISPLAY_RESET},
      {"line", [] { return API_Display_DrawLine(0, 0, 9, 9); }, API_ERR_DISPLAY_RESET},
      {"rectangle", [] { return API_Display_DrawRectangle(0, 0, 9, 9, 1); }, API_ERR_DISPLAY_RESET},
      {"circle", [] { return API_Display_DrawCircle(5, 9, 9); }, API_ERR_DISPLAY_RESET},
      {"text", [] { return API_Display_DrawText(0, 0, "A"); }, API_ERR_DISPLAY_RESET},
      {"sized text", [] { return API_Display_DrawTextSized(0, 0, 1, "A"); }, API_ERR_DISPLAY_RESET},
      {"scaled text", [] { return API_Display_DrawTextScaled(0, 0, 2.0f, "A"); },
       API_ERR_DISPLAY_RESET},
      // Argument checks come first.
      {"pixel off screen", [] { return API_Display_SetPixel(128, 0, 1); }, API_ERR_DISPLAY_PIXEL},
      {"null text", [] { return API_Display_DrawText(0, 0, nullptr); }, API_ERR_INVALID_PARAMETERS},
  };
  return calls;
}

// Initialize and Cleanup before any reset succeed without a single close call.
TEST_F(DisplayDevice, BeforeAnyResetNothingIsWrittenAnywhere) {
  std::vector<Untouched> calls = calls_without_framebuffer();
  calls.push_back({"contrast", [] { return API_Display_SetContrast(5); }, API_ERR_DISPLAY_OPEN});
  expect_nothing_touched(calls, board, display);
  EXPECT_EQ(API_Display_Initialize(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.calls(vboard::SeamCall::kClose), 0u);
}

// Shut-down leaves no descriptor of the API open: the device is closed and the picture dropped,
// and the next start-up begins afresh.
TEST_F(DisplayDevice, CleanupClosesTheDeviceAndDropsTheFramebuffer) {
  // After Cleanup the device has no open left: drawing gives API_ERR_DISPLAY_RESET, SetContrast
  // gives API_ERR_DISPLAY_OPEN, and a new Reset opens the device again.
  reset();
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Display_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/display"), 0);
  EXPECT_EQ(API_Display_SetPixel(1, 1, 1), API_ERR_DISPLAY_RESET);
  EXPECT_EQ(API_Display_Refresh(), API_ERR_DISPLAY_RESET);
  EXPECT_EQ(API_Display_SetContrast(5), API_ERR_DISPLAY_OPEN);
  EXPECT_EQ(API_Display_Reset(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/display"), 1);
}

// A Reset whose open fails with ENODEV returns API_ERR_OPEN_FILE after closing the old descriptor;
// every call then returns its code without adding events, and a later Reset opens again while the
// glass keeps the pixel refreshed earlier.
TEST_F(DisplayDevice, AFailedOpenLeavesNoDeviceAndNoFramebuffer) {
  reset();
  ASSERT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  display.fail_next_open(ENODEV);

  EXPECT_EQ(API_Display_Reset(), API_ERR_OPEN_FILE);
  EXPECT_EQ(board.open_count("/dev/display"), 0) << "the old descriptor is closed, not leaked";

  const std::size_t events = display.transcript().size();
  std::vector<Untouched> calls = calls_without_framebuffer();
  calls.push_back({"contrast", [] { return API_Display_SetContrast(5); }, API_ERR_DISPLAY_OPEN});
  for (const auto& c : calls) EXPECT_EQ(c.call(), c.code) << c.name;
  EXPECT_EQ(display.transcript().size(), events);

  EXPECT_EQ(API_Display_Reset(), API_ERR_NO_ERROR) << "a later reset opens it again";
  EXPECT_TRUE(glass_shows(display.glass(), {"#"})) << "the glass kept its picture";
}

// When the framebuffer allocation fails, Reset returns -1 but keeps the device open: drawing calls
// give API_ERR_DISPLAY_RESET without touching it, while SetContrast still works.
TEST_F(DisplayDevice, AFailedAllocationKeepsTheDeviceOpenWithoutAFramebuffer) {
  g_refuse_allocations = true;
  const std::int32_t rc = API_Display_Reset();
  g_refuse_allocations = false;
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(board.open_count("/dev/display"), 1);

  const std::size_t events = display.transcript().size();
  for (const auto& c : calls_without_framebuffer()) EXPECT_EQ(c.call(), c.code) << c.name;
  EXPECT_EQ(display.transcript().size(), events);
  EXPECT_EQ(API_Display_SetContrast(7), API_ERR_NO_ERROR) << "the device itself is open";
  EXPECT_EQ(display.contrast(), 7);
}

// The display model counts every open not made write-only; none may occur.
TEST_F(DisplayDevice, TheDeviceIsOpenedWriteOnly) {
  reset();
  EXPECT_EQ(display.breaches().opens_not_write_only, 0);
  EXPECT_EQ(display.opens(), 1);
}

}  // namespace
