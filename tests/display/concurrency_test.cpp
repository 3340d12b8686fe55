// Two threads draw and refresh while the PM task exchanges frames with the PMU: the display lock
// keeps each thread's bytes together, and the PMU lock keeps every display write out of the
// PMU's exchanges, which share its bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "support/pm_fixture.h"
#include "support/wait_until.h"
#include "vboard/display_model.h"
#include "vboard/pmu_model.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 40;
constexpr int kInterrupts = 40;

class DisplayConcurrency : public testing_support::PmFixture {
 protected:
  void SetUp() override {
    PmFixture::SetUp();
    ASSERT_EQ(API_Display_Reset(), API_ERR_NO_ERROR);
    // Drivers that take their time widen every window in which an unguarded write could slip.
    pmu.set_write_latency(50us);
    display.set_write_latency(50us);
  }

  void TearDown() override {
    PmFixture::TearDown();
    EXPECT_EQ(display.breaches().total(), 0);
  }

  vboard::DisplayModel& display = board.add_device<vboard::DisplayModel>("/dev/display");
};

// Each thread draws in its own half: a bar that grows round by round, then refreshes.
void draw_rounds(int left, std::atomic<int>& failures) {
  for (int round = 0; round < kRounds; ++round) {
    if (API_Display_DrawRectangle(left, 0, left + 1 + round, 7 + round % 50, 1) != 0) ++failures;
    if (API_Display_DrawText(left, 40, round % 2 == 0 ? "Ab" : "Cd") != 0) ++failures;
    if (API_Display_Refresh() != 0) ++failures;
    if (API_Display_SetContrast(round) != 0) ++failures;
  }
}

TEST_F(DisplayConcurrency, NoDisplayWriteComesBetweenAPmuRequestAndItsAnswer) {
  std::atomic<int> failures{0};
  std::thread left([&] { draw_rounds(0, failures); });
  std::thread right([&] { draw_rounds(64, failures); });
  std::thread interrupts([this] {
    for (int i = 0; i < kInterrupts; ++i) pmu.raise_interrupt(static_cast<std::uint16_t>(i));
  });
  left.join();
  right.join();
  interrupts.join();
  // Each interrupt makes the PM task read the event word: two exchanges.
  ASSERT_TRUE(pmu.wait_for_frames(std::size_t{2} * kInterrupts, 10s));
  ASSERT_TRUE(testing_support::wait_until([this] {
    const auto frames = pmu.frames();
    return std::all_of(frames.begin(), frames.end(), [](const vboard::PmuFrame& f) {
      return f.answered_at != std::chrono::steady_clock::time_point{};
    });
  })) << "the PM task reads every answer";
  EXPECT_EQ(failures.load(), 0);

  const auto frames = pmu.frames();
  const auto events = display.transcript();
  std::size_t writes = 0;
  std::size_t frames_among_writes = 0;
  for (const auto& e : events) {
    if (e.kind != vboard::DisplayModel::Event::kWrite) continue;
    ++writes;
    for (const auto& f : frames) {
      EXPECT_TRUE(e.ended < f.at || f.answered_at < e.began)
          << "a display write (" << e << ") overlaps the PMU exchange of "
          << static_cast<int>(f.bytes[1]);
    }
  }
  const auto first_write = events.front().began;
  const auto last_write = events.back().ended;
  for (const auto& f : frames) frames_among_writes += f.at > first_write && f.at < last_write;
  EXPECT_GT(frames_among_writes, 0u) << "the PM task's exchanges ran while the threads drew";
  EXPECT_GE(writes, 4u * kRounds);
  EXPECT_EQ(pmu.crossed_answers(), 0);
  EXPECT_EQ(pmu.overruns(), 0);

  // Both halves show their last round, whichever thread refreshed last.
  ASSERT_EQ(API_Display_Refresh(), API_ERR_NO_ERROR);
  const vboard::Glass glass = display.glass();
  for (const int left_edge : {0, 64}) {
    EXPECT_TRUE(glass.pixel(left_edge + kRounds, 0)) << left_edge;
    EXPECT_FALSE(glass.pixel(left_edge + kRounds + 1, 0)) << left_edge;
  }
}

}  // namespace
