// The display in the API's start-up and shut-down (bit 0x4): reset, then initialise only after a
// reset that succeeded; the cleanup at shut-down.
#include <gtest/gtest.h>

#include <string>

#include "display_fixture.h"
#include "orv/api_core.h"
#include "orv/api_version.h"
#include "vboard/core_devices.h"

namespace {

using namespace display_test;

// Runs the API's start-up with only the display bit set, and its shut-down, on a board that also
// carries the core devices. It checks the exact printed output, the display's open descriptors and
// what the display calls return afterwards. Initialisation follows only a reset that succeeded,
// and a failed reset's code becomes the result of API_Initialize.
const std::string kBanner = std::string("orv_api ") + ORV_API_VERSION_TEXT + "\n";

class DisplayStartup : public DisplayTest {
 protected:
  // Captures stdout around API_Initialize so each test can compare every line it prints, starting
  // with the version banner.
  std::string initialize(int32_t mask, int32_t expected_result) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_Initialize(mask), expected_result);
    return testing::internal::GetCapturedStdout();
  }

  vboard::CoreDevices core = vboard::add_core_devices(board);
};

TEST_F(DisplayStartup, BitFourOpensTheDisplayAndShutDownReleasesItAndTheUserCharacters) {
  EXPECT_EQ(initialize(API_MODULE_DISPLAY, API_ERR_NO_ERROR),
            kBanner + "make_device_descriptors skipped\n");
  EXPECT_EQ(board.open_count("/dev/display"), 1);
  EXPECT_EQ(API_IsInitialized(API_MODULE_DISPLAY), 1);
  EXPECT_TRUE(display.transcript().empty()) << "a fresh framebuffer has nothing to send";
  const int32_t bits[9] = {};  // enough for sizes 0 and 1
  ASSERT_EQ(API_Display_DefineCharacter(0x90, 0, bits), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_DrawText(0, 0, "Ok"), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);

  testing::internal::CaptureStdout();
  API_Cleanup();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Defining 0x90 again at another size succeeds only because the cleanup forgot the earlier
  // definition.
  EXPECT_EQ(API_Display_DefineCharacter(0x90, 1, bits), API_ERR_NO_ERROR)
      << "the user characters went with the shut-down";
  EXPECT_EQ(board.open_count("/dev/display"), 0) << "no descriptor of the API stays open";
  EXPECT_GT(display.glass().lit_pixels(), 0) << "the glass keeps its picture";
}

TEST_F(DisplayStartup, AFailedResetSkipsTheInitialisationAndDecidesTheResult) {
  board.set_device_missing("/dev/display", true);
  EXPECT_EQ(initialize(API_MODULE_DISPLAY, API_ERR_OPEN_FILE),
            kBanner + "make_device_descriptors skipped\nAPI_Display_Reset error (3)\n");
  // API_ERR_DISPLAY_RESET shows the display was never reset, so drawing is refused rather than
  // attempted.
  EXPECT_EQ(API_Display_SetPixel(0, 0, 1), API_ERR_DISPLAY_RESET);
}

}  // namespace
