#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board/buzzer_tone.h"
#include "orv/api_buzzer.h"
#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"
#include "support/pm_fixture.h"
#include "vboard/board.h"
#include "vboard/pmu_model.h"

namespace {

TEST(BuzzerTone, InterpolatesBetweenTheTablePoints) {
  struct Case {
    std::uint32_t hz;
    std::uint8_t code;
  };
  const Case cases[] = {{0, 255},    {300, 255}, {305, 255}, {306, 254}, {400, 203},
                        {480, 160},  {1000, 88}, {2000, 41}, {4650, 16}, {4651, 255},
                        {5000, 255}, {625, 128}, {1086, 80}, {2222, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(orv::buzzer::tone_code(c.hz), c.code) << c.hz << " Hz";
  }
}

class Buzzer : public testing_support::PmFixture {
 protected:
  std::vector<vboard::PmuBytes> commands() const { return sent(); }
};

TEST_F(Buzzer, ToneParameterThenStart) {
  EXPECT_EQ(API_Buzzer_Init(), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Buzzer_Set(1000, 0x33), API_ERR_NO_ERROR);
  EXPECT_EQ(commands(), (std::vector<vboard::PmuBytes>{{0x02, 0xF4, 88, 0x02 ^ 0xF4 ^ 88},
                                                       {0x02, 0xF5, 0x33, 0x02 ^ 0xF5 ^ 0x33},
                                                       {0x02, 0xF3, 0x00, 0x02 ^ 0xF3}}));
  EXPECT_EQ(pmu.buzzer_tone(), 88);
  EXPECT_EQ(pmu.buzzer_parameter(), 0x33);
  EXPECT_TRUE(pmu.buzzer_sounding());
  EXPECT_EQ(API_Buzzer_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_FALSE(pmu.buzzer_sounding());
}

TEST_F(Buzzer, AFailedParameterSendsNoStart) {
  pmu.inject_fault(vboard::PmuFault::kWrongChecksum, 1, 0xF5);
  EXPECT_EQ(API_Buzzer_Set(480, 1), API_ERR_SPI_CHECKSUM);
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][1], 0xF4);
  EXPECT_EQ(sent[1][1], 0xF5);
  EXPECT_EQ(pmu.buzzer_tone(), 160) << "the new tone is stored without a start";
  EXPECT_FALSE(pmu.buzzer_sounding());
}

// A device that only counts what is written to it.
class WriteCounter : public vboard::DeviceModel {
 public:
  ssize_t on_write(int, const void*, size_t count) override {
    writes.fetch_add(1);
    return static_cast<ssize_t>(count);
  }
  std::atomic<int> writes{0};
};

// Shut-down closes the PMU descriptor while the buzzer may be waiting for the PMU lock, and the
// process may hand the freed number to another device at once: the buzzer must read the
// descriptor under the lock, or its frames land in that device. Each round, a thread that
// swaps the descriptor and then the buzzer wait for the lock; whichever gets it first, no frame
// may reach the other device.
TEST_F(Buzzer, NeverWritesThroughADescriptorClosedUnderIt) {
  auto& other = board.add_device<WriteCounter>("/dev/other");
  for (int round = 0; round < 20; ++round) {
    std::atomic<pid_t> buzzer_tid{0};
    std::atomic<pid_t> swapper_tid{0};
    std::thread buzzer;
    std::thread swapper;
    std::vector<int> others;  // the swapper's: joined before the test reads it
    {
      orv::pm::PmuLockGuard hold;
      // The swapper queues for the lock first, so it usually gets it first.
      swapper = std::thread([&] {
        swapper_tid.store(testing_support::thread_id());
        const int freed = orv::pm::pmu_descriptor();
        orv::pm::close_pmu_descriptor();
        // Opens take the lowest free numbers: open until the freed one is taken.
        while (others.size() < 64 && (others.empty() || others.back() != freed)) {
          others.push_back(orv::sys::open("/dev/other", O_WRONLY));
        }
        orv::pm::open_pmu_descriptor();
      });
      ASSERT_TRUE(testing_support::wait_until([&] {
        return swapper_tid.load() != 0 && testing_support::thread_blocked(swapper_tid.load());
      }));
      buzzer = std::thread([&] {
        buzzer_tid.store(testing_support::thread_id());
        API_Buzzer_Set(1000, 1);
      });
      ASSERT_TRUE(testing_support::wait_until([&] {
        return buzzer_tid.load() != 0 && testing_support::thread_blocked(buzzer_tid.load());
      }));
    }
    buzzer.join();
    swapper.join();
    for (const int fd : others) orv::sys::close(fd);
  }
  EXPECT_EQ(other.writes.load(), 0);
}

}  // namespace
