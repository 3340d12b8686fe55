// The KX_PMU controller model, driven through the board's serial line as the loader drives it.
#include "vboard/kxpmu_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/sys.h"
#include "vboard/board.h"
#include "vboard/intel_hex.h"

namespace {

using namespace std::chrono_literals;
namespace sys = orv::sys;
namespace hex = vboard::intel_hex;
using Controller = vboard::KxPmuController;

// start builds the controller on the serial line and then opens its node raw at 115200 baud. The
// destructor closes the port only if start got that far.
class KxPmuControllerTest : public ::testing::Test {
 protected:
  void start(Controller::Options options) {
    controller_ = std::make_unique<Controller>(line_, std::move(options));
    fd_ = sys::open("/dev/ttyUSB4", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd_, 0);
    termios t{};
    ASSERT_EQ(sys::tcgetattr(fd_, &t), 0);
    cfmakeraw(&t);
    cfsetospeed(&t, B115200);
    ASSERT_EQ(sys::tcsetattr(fd_, TCSANOW, &t), 0);
  }
  ~KxPmuControllerTest() override {
    if (fd_ >= 0) sys::close(fd_);
  }

  // Sends `line` with CR LF; returns the answer up to its LF, or "" when none came in time.
  std::string exchange(const std::string& line, std::chrono::milliseconds wait = 2s) {
    const std::string out = line + "\r\n";
    EXPECT_EQ(sys::write(fd_, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    return read_answer(wait);
  }

  std::string read_answer(std::chrono::milliseconds wait) {
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The answer is read a byte at a time until LF. Poll's timeout is recomputed from one
    // deadline, so the whole wait stays within wait, and a 0ms wait returns "" at once.
    while (answer.empty() || answer.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c = 0;
      if (sys::read(fd_, &c, 1) != 1) break;
      answer.push_back(c);
    }
    return answer;
  }

  vboard::Board board_;
  vboard::SerialLine& line_ = board_.add_serial_line("/dev/ttyUSB4");
  std::unique_ptr<Controller> controller_;
  int fd_ = -1;
};

TEST_F(KxPmuControllerTest, RecordsWaitForTheProgrammingRequest) {
  start({});
  // A record before the request is not answered: the next answer is the identity's.
  const std::string version = Controller::Options{}.version_line;
  // Nothing is read with a 0ms wait, so if the record had been answered, that answer would come
  // before the version line in the next exchange.
  EXPECT_EQ(exchange("00000001", 0ms), "");
  EXPECT_EQ(exchange("$PVRTQ,RID"), version);
  EXPECT_EQ(exchange("$PVRTS,PMU,PRG"), "$PVRTR,PRG,READY\r\n");
  EXPECT_EQ(exchange("00000001"), "$PVRTR,ACK\r\n");
  const auto stats = controller_->statistics();
  EXPECT_EQ(stats.identity_queries, 1);
  EXPECT_EQ(stats.records_received, 1u);
  EXPECT_TRUE(stats.end_acknowledged);
}

// Gives the record without its leading ':', as the controller reads lines.
std::string digits(hex::RecordType type, std::uint16_t offset,
                   const std::vector<std::uint8_t>& data) {
  return hex::encode(type, offset, data).substr(1);
}

TEST_F(KxPmuControllerTest, DecodesChecksAndProgramsEachRecord) {
  Controller::Options options;
  // A 128 KiB flash at address 0 puts 0x20000 just past its end.
  options.flash_base = 0;
  options.flash_size = 0x20000;
  start(options);
  ASSERT_EQ(exchange("$PVRTS,PMU,PRG"), "$PVRTR,PRG,READY\r\n");

  using T = hex::RecordType;
  const struct {
    std::string record;
    const char* answer;
  } steps[] = {
      {digits(T::kExtendedLinearAddress, 0, {0x00, 0x00}), "OK\r\n"},
      {digits(T::kData, 0x0010, {1, 2, 3, 4}), "OK\r\n"},
      {digits(T::kData, 0x0012, {0xFF}), "XPROG\r\n"},  // a programmed byte needs an erase
      {digits(T::kData, 0x0020, {1}).substr(0, 10) + "00", "XCHK\r\n"},
      {"0400200001FA", "XLEN\r\n"},  // four bytes announced, one there
      {"01002000zzDE", "XHEX\r\n"},
      {"010020000", "XHEX\r\n"},
      {digits(static_cast<T>(0x06), 0, {}), "XTYPE\r\n"},
      {digits(T::kExtendedSegmentAddress, 0, {0x10, 0x00}), "OK\r\n"},  // base 0x10000
      {digits(T::kData, 0x0005, {0xAB}), "OK\r\n"},
      {digits(T::kExtendedLinearAddress, 0, {0x00, 0x02}), "OK\r\n"},  // base 0x20000
      {digits(T::kData, 0x0000, {0x01}), "XADDR\r\n"},                 // past the flash
      {digits(T::kStartLinearAddress, 0, {0x00, 0x00, 0x01, 0xC1}), "OK\r\n"},
      {"00000001FF", "$PVRTR,NAK\r\n"},  // records were rejected since the request
  };
  // Each accepted record is answered OK, and each refused one with an X code naming the reason.
  for (const auto& step : steps) EXPECT_EQ(exchange(step.record), step.answer) << step.record;

  const auto stats = controller_->statistics();
  EXPECT_EQ(stats.records_received, std::size(steps));
  // The seven X answers are the rejected records, and because of them the end-of-file record gets
  // NAK.
  EXPECT_EQ(stats.records_rejected, 7u);
  EXPECT_FALSE(stats.end_acknowledged);
  // Four bytes land at 0x10 to 0x13, and 0xAB lands at segment 0x1000 * 16 + 5 = 0x10005. The 0xFF
  // at 0x12 was refused because that byte was already programmed.
  EXPECT_EQ(stats.bytes_programmed, 5u);
  EXPECT_EQ(stats.lowest_address, 0x10u);
  EXPECT_EQ(stats.highest_address, 0x10005u);
  EXPECT_TRUE(stats.has_start_address);
  // The start record's four bytes 00 00 01 C1 give 0x1C1.
  EXPECT_EQ(stats.start_address, 0x1C1u);
  const auto flash = controller_->flash();
  EXPECT_EQ(flash[0x10], 1);
  EXPECT_EQ(flash[0x13], 4);
  EXPECT_EQ(flash[0x14], 0xFF) << "erased";
  EXPECT_EQ(flash[0x10005], 0xAB);
}

TEST_F(KxPmuControllerTest, AProgrammingRequestErasesTheFlash) {
  Controller::Options options;
  options.flash_base = 0;
  start(options);
  ASSERT_EQ(exchange("$PVRTS,PMU,PRG"), "$PVRTR,PRG,READY\r\n");
  ASSERT_EQ(exchange(digits(hex::RecordType::kData, 0, {0x00})), "OK\r\n");
  // A second request erases the flash, so 0x7F can now go to address 0. bytes_programmed is 1, not
  // 2, so the request also restarts that count.
  ASSERT_EQ(exchange("$PVRTS,PMU,PRG"), "$PVRTR,PRG,READY\r\n");
  EXPECT_EQ(controller_->flash()[0], 0xFF);
  EXPECT_EQ(exchange(digits(hex::RecordType::kData, 0, {0x7F})), "OK\r\n");
  EXPECT_EQ(controller_->statistics().bytes_programmed, 1u);
}

}  // namespace
