// A virtual board with the display model on "/dev/display", and the glass compared as ASCII art.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "vboard/board.h"
#include "vboard/display_glass.h"
#include "vboard/display_model.h"

namespace display_test {

using Bytes = std::vector<std::uint8_t>;
using Picture = std::vector<std::string>;

// The glass shows `picture` at (x, y) ('#' lit, anything else dark) and nothing else. On failure
// the message shows expected, actual and their difference.
inline ::testing::AssertionResult glass_shows(const vboard::Glass& actual, const Picture& picture,
                                              int x = 0, int y = 0) {
  const vboard::Glass expected = vboard::Glass::from_ascii(picture, x, y);
  if (expected == actual) return ::testing::AssertionSuccess();
  const int width = picture.empty() ? 0 : static_cast<int>(picture.front().size());
  return ::testing::AssertionFailure()
         << "\n"
         << vboard::describe_difference(expected, actual,
                                        {x, y, width, static_cast<int>(picture.size())});
}

// The command select and the three bytes that point the controller at column 0 of page p.
inline Bytes page_address(int p) { return {0, static_cast<std::uint8_t>(0xB0 + p), 0x00, 0x10}; }

// A data write of one page: the data select and the page's bytes.
inline Bytes page_data(const vboard::Glass::Page& page) {
  Bytes out{1};
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

class DisplayTest : public ::testing::Test {
 protected:
  explicit DisplayTest(vboard::DisplayModel::Options options = {})
      : display(board.add_device<vboard::DisplayModel>("/dev/display", options)) {}

  void TearDown() override {
    const auto breaches = display.breaches();
    EXPECT_EQ(breaches.total(), 0)
        << "writes without select " << breaches.writes_without_select << ", data past column 127 "
        << breaches.data_past_last_column << ", unknown commands " << breaches.unknown_commands
        << ", opens not write-only " << breaches.opens_not_write_only << ", refused selects "
        << breaches.refused_selects;
  }

  // A reset that succeeds; the traffic it made is forgotten.
  void reset() {
    ASSERT_EQ(API_Display_Reset(), API_ERR_NO_ERROR);
    display.take_traffic();
  }

  // Refreshes, then compares the whole glass.
  ::testing::AssertionResult shows(const Picture& picture, int x = 0, int y = 0) {
    const std::int32_t rc = API_Display_Refresh();
    if (rc != API_ERR_NO_ERROR) return ::testing::AssertionFailure() << "refresh returned " << rc;
    return glass_shows(display.glass(), picture, x, y);
  }

  vboard::Board board;
  vboard::DisplayModel& display;
};

}  // namespace display_test
