// Many threads and the PM task on the PMU at once: the lock keeps each request with its answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orv/api_gnss.h"
#include "pm/pmu_link.h"
#include "support/pm_fixture.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace pm = orv::pm;

constexpr int kRounds = 60;

std::atomic<int> g_callbacks{0};
void count_event(std::int32_t) { g_callbacks.fetch_add(1); }

class PmuConcurrency : public testing_support::PmFixture {};

// Each thread asks its own question, whose answer only it expects.
struct Asker {
  std::uint8_t command;
  std::uint8_t answer;
};

TEST_F(PmuConcurrency, EveryAnswerGoesToTheThreadThatAsked) {
  const std::vector<Asker> askers = {{0x81, 11}, {0x8A, 22}, {0x88, 33}, {0x89, 44}};
  for (const auto& a : askers) pmu.set_value(a.command, a.answer);
  pmu.set_gnss_line(2, 1);
  // A driver that takes its time widens the window in which an unguarded exchange would be
  // overtaken by another thread's.
  pmu.set_write_latency(50us);
  ASSERT_EQ(API_PM_SetCallback(count_event), API_ERR_NO_ERROR);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const auto& a : askers) {
    threads.emplace_back([&wrong, a] {
      for (int i = 0; i < kRounds; ++i) {
        std::uint8_t data = 0;
        if (pm::pmu_call(a.command, 0, &data) != API_ERR_NO_ERROR || data != a.answer) {
          ++wrong;
        }
      }
    });
  }
  // The public operations and direct PMU calls share the same lock.
  threads.emplace_back([&wrong] {
    for (int i = 0; i < kRounds; ++i) {
      std::int32_t level = -1;
      if (API_GNSS_GetPin2Level(&level) != API_ERR_NO_ERROR || level != 1) ++wrong;
      if (pm::pmu_call(0xF5, static_cast<std::uint8_t>(i)) != 0) ++wrong;
    }
  });
  // And the PM task's event reads.
  threads.emplace_back([this] {
    for (int i = 0; i < kRounds; ++i) pmu.raise_interrupt(static_cast<std::uint16_t>(i));
  });
  for (auto& t : threads) t.join();

  const std::size_t expected =
      askers.size() * kRounds + 2 * kRounds + 2 * kRounds;  // askers, API thread, event reads
  ASSERT_TRUE(pmu.wait_for_frames(expected, 10s));
  EXPECT_TRUE(testing_support::wait_until([] { return g_callbacks.load() >= kRounds; }, 10s));
  EXPECT_EQ(g_callbacks.load(), kRounds);
  EXPECT_EQ(wrong.load(), 0);
  const auto frames = pmu.frames();
  EXPECT_EQ(frames.size(), expected);
  for (const auto& f : frames) EXPECT_TRUE(f.valid);
  EXPECT_EQ(pmu.crossed_answers(), 0);
  EXPECT_EQ(pmu.overruns(), 0);
  EXPECT_EQ(pmu.unrequested_reads(), 0);
  EXPECT_EQ(pmu.bad_sizes(), 0);
}

}  // namespace
