#include <gtest/gtest.h>

#include <vector>

#include "board/buzzer_tone.h"
#include "orv/api_buzzer.h"
#include "orv/api_errors.h"
#include "orv/api_pm.h"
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

}  // namespace
