/*
 * Tests the extender API against a register-level model of the chip on a virtual board: start-up,
 * setting and reading pins and directions, pin checks, device faults, and a clean-up racing a pin
 * operation for the PMU lock. Each test gets a fresh board with the chip at "/dev/extender" and
 * asserts on the exact register accesses the model logged, in order. The API must be initialised
 * before pin calls reach the chip; after a clean-up, pin calls fail until the next init.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_extender.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"
#include "support/threads.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/extender_model.h"

namespace {

using Access = vboard::ExtenderModel::Access;

// Build the expected log entries: the first field tells a write (true) from a read (false), then
// the register and the value.
Access rd(std::uint8_t reg, std::uint8_t value) { return {false, reg, value}; }
Access wr(std::uint8_t reg, std::uint8_t value) { return {true, reg, value}; }

class Extender : public ::testing::Test {
 protected:
  vboard::Board board;
  // Created anew for each test, so the access log and register values never carry over between
  // tests.
  vboard::ExtenderModel& chip = board.add_device<vboard::ExtenderModel>("/dev/extender");
};

TEST_F(Extender, InitLatchesThePresentLevelsBeforeMakingOutputs) {
  chip.set_external_levels(0x91, 0x42);  // what the pins carry at power-up (all inputs)
  const std::uint8_t before_a = chip.pin_levels(true);
  const std::uint8_t before_b = chip.pin_levels(false);

  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);

  // Each port's register 0x12 or 0x13 is read and written back with the value it held, before 0x00
  // and 0x01 are written. With 0x00 at 0x02 and 0x01 at 0x00, only port A pin 2 stays an input.
  EXPECT_EQ(chip.accesses(), (std::vector<Access>{rd(0x12, 0x91), wr(0x12, 0x91), rd(0x13, 0x42),
                                                  wr(0x13, 0x42), wr(0x00, 0x02), wr(0x01, 0x00)}));
  EXPECT_EQ(chip.pin_levels(true), before_a) << "no output of port A changed level";
  EXPECT_EQ(chip.pin_levels(false), before_b) << "no output of port B changed level";
  EXPECT_TRUE(chip.ecp_powered()) << "pin 5 was high at power-up and stays high";
}

TEST_F(Extender, PoweringTheEcpIsAReadModifyWriteOfPortA) {
  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
  chip.clear_accesses();
  EXPECT_FALSE(chip.ecp_powered());

  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, EXTENDER_ECP_POWER_PIN, 1), API_ERR_NO_ERROR);
  // The direction register is read first; then the port's register is read and written with the
  // pin's bit set. Pin 5 is bit 4, so 0x00 becomes 0x10.
  EXPECT_EQ(chip.accesses(), (std::vector<Access>{rd(0x00, 0x02), rd(0x12, 0x00), wr(0x12, 0x10)}));
  EXPECT_TRUE(chip.ecp_powered());

  // A pin already at the level is written again, unchanged.
  chip.clear_accesses();
  // Any nonzero level counts as high: 7 sets the same bit as 1.
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 7), API_ERR_NO_ERROR);
  EXPECT_EQ(chip.accesses(), (std::vector<Access>{rd(0x00, 0x02), rd(0x12, 0x10), wr(0x12, 0x10)}));

  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_B, 8, 1), API_ERR_NO_ERROR);
  // Pins are numbered 1 to 8, so port B pin 8 is bit 7, 0x80.
  EXPECT_EQ(chip.reg(0x13), 0x80);
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 0), API_ERR_NO_ERROR);
  EXPECT_FALSE(chip.ecp_powered());
}

TEST_F(Extender, AnInputCannotBeForcedAndBadPinsTouchNothing) {
  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
  chip.clear_accesses();
  // Pin 2 of port A has its bit set in the direction register 0x02, so the call stops after that
  // one read.
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 2, 1), API_ERR_EXTENDER_FORCE_INPUT);
  EXPECT_EQ(chip.accesses(), (std::vector<Access>{rd(0x00, 0x02)})) << "nothing written";

  chip.clear_accesses();
  int32_t level = -1;
  // 0 and 9 fall just outside 1..8, and 255 is the largest value. Each is rejected before any
  // register access, and `level` is left untouched.
  for (const int bad : {0, 9, 255}) {
    const auto pin = static_cast<std::uint8_t>(bad);
    EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, pin, 1), API_ERR_EXTENDER_INVALID_GPIO);
    EXPECT_EQ(API_Extender_GetGPIO(EXTENDER_PORT_B, pin, &level), API_ERR_EXTENDER_INVALID_GPIO);
    EXPECT_EQ(API_Extender_SetGPIODirection(EXTENDER_PORT_A, pin, 1),
              API_ERR_EXTENDER_INVALID_GPIO);
  }
  EXPECT_TRUE(chip.accesses().empty());
  EXPECT_EQ(level, -1);
}

TEST_F(Extender, DirectionsAndLevelsReadBack) {
  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
  // Direction 0 sets the pin's bit and 1 clears it: port B pin 3 gives 0x04, and port A pin 2
  // clears 0x02 to 0x00.
  EXPECT_EQ(API_Extender_SetGPIODirection(EXTENDER_PORT_B, 3, 0), API_ERR_NO_ERROR);
  EXPECT_EQ(chip.reg(0x01), 0x04);
  EXPECT_EQ(API_Extender_SetGPIODirection(EXTENDER_PORT_A, 2, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(chip.reg(0x00), 0x00);

  // 0x04 is bit 2 of port B, which is pin 3.
  chip.set_external_levels(0x00, 0x04);  // port B pin 3 is now an input, driven high outside
  int32_t level = -1;
  EXPECT_EQ(API_Extender_GetGPIO(EXTENDER_PORT_B, 3, &level), API_ERR_NO_ERROR);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 1, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Extender_GetGPIO(EXTENDER_PORT_A, 1, &level), API_ERR_NO_ERROR);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(API_Extender_GetGPIO(EXTENDER_PORT_A, 2, &level), API_ERR_NO_ERROR);
  EXPECT_EQ(level, 0);
}

TEST_F(Extender, WithoutASuccessfulInitNoDescriptorIsTouched) {
  int32_t level = 0;
  // Before any init, pin calls return the read error, and a clean-up still reports success.
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 1), API_ERR_EXTENDER_READ);
  EXPECT_EQ(API_Extender_GetGPIO(EXTENDER_PORT_A, 5, &level), API_ERR_EXTENDER_READ);
  EXPECT_EQ(API_Extender_Cleanup(), API_ERR_NO_ERROR) << "never opened: nothing to close";

  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/extender"), 1);
  EXPECT_EQ(API_Extender_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/extender"), 0);
  chip.clear_accesses();
  // After a clean-up, pin calls fail again without any access to the chip.
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 1), API_ERR_EXTENDER_READ);
  EXPECT_EQ(API_Extender_Cleanup(), API_ERR_NO_ERROR) << "a second cleanup closes nothing";
  EXPECT_TRUE(chip.accesses().empty());
}

TEST_F(Extender, DeviceFaultsGiveTheirCodes) {
  board.set_device_missing("/dev/extender", true);
  EXPECT_EQ(API_Extender_Init(), API_ERR_EXTENDER_OPEN);
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 1), API_ERR_EXTENDER_READ);

  board.set_device_missing("/dev/extender", false);
  chip.fail_reads(true);
  EXPECT_EQ(API_Extender_Init(), API_ERR_EXTENDER_READ);
  chip.fail_reads(false);
  ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
  chip.fail_writes(true);
  EXPECT_EQ(API_Extender_SetGPIO(EXTENDER_PORT_A, 5, 1), API_ERR_EXTENDER_WRITE);
  EXPECT_EQ(API_Extender_SetGPIODirection(EXTENDER_PORT_A, 5, 1), API_ERR_EXTENDER_WRITE);

  // A close that fails gives the clean-up error, but the descriptor still counts as closed, so a
  // second clean-up has nothing left to close.
  board.fail_close("/dev/extender", EIO);
  EXPECT_EQ(API_Extender_Cleanup(), API_ERR_EXTENDER_CLEANUP);
  EXPECT_EQ(board.open_count("/dev/extender"), 0) << "closed all the same";
  EXPECT_EQ(API_Extender_Cleanup(), API_ERR_NO_ERROR) << "nothing left to close";
}

// Any device the process opens next: it must never see the extender's register accesses.
class AccessCounter : public vboard::DeviceModel {
 public:
  // Counts every read and write, whatever its size, so any access to this device makes the final
  // check fail.
  std::atomic<int> accesses{0};
  ssize_t on_read(int, void*, size_t count) override {
    ++accesses;
    return static_cast<ssize_t>(count);
  }
  ssize_t on_write(int, const void*, size_t count) override {
    ++accesses;
    return static_cast<ssize_t>(count);
  }
};

// The clean-up may close the extender while a pin operation waits for the PMU lock, and the
// process may hand the freed number to another device at once. Each round, a pin operation
// waits for the lock, then the clean-up runs and another device is opened; whichever gets the
// lock first, nothing reaches that device.
TEST_F(Extender, NeverReachesADescriptorClosedUnderIt) {
  auto& other = board.add_device<AccessCounter>("/dev/other");
  for (int round = 0; round < 10; ++round) {
    // Opened again each round, because the previous round's clean-up closed it.
    ASSERT_EQ(API_Extender_Init(), API_ERR_NO_ERROR);
    std::atomic<pid_t> pin_tid{0};
    std::atomic<pid_t> closer_tid{0};
    std::atomic<bool> closed{false};
    // Written only by the closer thread, and read only after that thread is joined.
    int reused = -1;
    std::thread pin;
    std::thread closer;
    {
      // While the test holds the lock, the pin operation cannot go on. This keeps it waiting
      // across the clean-up and the open of the other device.
      orv::pm::PmuLockGuard hold;
      pin = std::thread([&] {
        pin_tid.store(testing_support::thread_id());
        API_Extender_SetGPIO(EXTENDER_PORT_A, EXTENDER_ECP_POWER_PIN, 1);
      });
      ASSERT_TRUE(testing_support::wait_until(
          [&] { return pin_tid.load() != 0 && testing_support::thread_blocked(pin_tid.load()); }));
      closer = std::thread([&] {
        closer_tid.store(testing_support::thread_id());
        API_Extender_Cleanup();
        // The open most likely gets the number the clean-up just freed. A pin operation that used
        // a descriptor read before taking the lock would then reach this device.
        reused = orv::sys::open("/dev/other", O_RDWR);  // takes the lowest free number
        closed.store(true);
      });
      // The closer either finishes at once or waits for the lock like the pin operation.
      ASSERT_TRUE(testing_support::wait_until([&] {
        return closed.load() ||
               (closer_tid.load() != 0 && testing_support::thread_blocked(closer_tid.load()));
      }));
    }
    pin.join();
    closer.join();
    // Frees the number again so that the next round's init gets a descriptor as before.
    orv::sys::close(reused);
  }
  EXPECT_EQ(other.accesses.load(), 0);
}

}  // namespace
