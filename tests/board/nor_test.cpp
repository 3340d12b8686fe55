// The NOR parameter area on a virtual board's "/dev/mtd3".
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "board/nor.h"
#include "board/nor_defaults.h"
#include "board/nor_layout.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "support/threads.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

// Allocations without exceptions fail while this is set: what a caller sees when memory runs
// out. Every other allocation, and these when it is clear, are the default ones.
std::atomic<bool> g_no_memory{false};

}  // namespace

// Replaces the global nothrow array new for the whole test program. While g_no_memory is set it
// returns nullptr; otherwise it forwards to the throwing form and turns any exception into
// nullptr, as the nothrow form requires.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_no_memory.load()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using vboard::SeamCall;
namespace nor = orv::nor;

class Nor : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);

  // The descriptor is module-level: never leave it to a later board in the same process.
  void TearDown() override { API_NOR_Cleanup(); }

  // Sums the seeks, reads and writes through the board's seams. A failing call that leaves this
  // sum unchanged reached no descriptor.
  std::uint32_t transfers() const {
    return board.calls(SeamCall::kLseek) + board.calls(SeamCall::kRead) +
           board.calls(SeamCall::kWrite);
  }
};

TEST_F(Nor, TheWindowIsCheckedOnTheStartAddressOnly) {
  ASSERT_EQ(API_NOR_Init(), 0);
  struct Case {
    std::uint32_t address;
    std::int32_t expected;
  };
  const std::uint8_t data[2] = {0x12, 0x34};
  // The window starts at 0x39000: 0x38FFF is refused with 79, 0x39000 and 0x7FFFFE are accepted,
  // and 0x7FFFFF is refused again.
  for (const Case c :
       {Case{0x38FFF, 79}, Case{0x39000, 0}, Case{0x7FFFFE, 0}, Case{0x7FFFFF, 79}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    // With the -5 sentinel, a refused transfer must leave the count untouched, while an accepted
    // one stores 1.
    std::int32_t written = -5;
    EXPECT_EQ(API_NOR_Write(c.address, data, 1, &written), c.expected);
    EXPECT_EQ(written, c.expected == 0 ? 1 : -5);
    std::uint8_t back = 0;
    std::int32_t read = -5;
    EXPECT_EQ(API_NOR_Read(c.address, &back, 1, &read), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(back, 0x12);
    }
  }
  // The refused write at 0x38FFF left the erased 0xFF in place.
  EXPECT_EQ(devices.nor.contents(0x38FFF, 1), std::vector<std::uint8_t>{0xFF}) << "not written";
  // The length is not checked: two bytes from 0x7FFFFE reach the partition's end exactly.
  std::int32_t written = 0;
  EXPECT_EQ(API_NOR_Write(0x7FFFFE, data, 2, &written), 0);
  EXPECT_EQ(devices.nor.contents(0x7FFFFE, 2), (std::vector<std::uint8_t>{0x12, 0x34}));
}

TEST_F(Nor, WithoutAnOpenDeviceEveryTransferFailsWith80AndTouchesNothing) {
  std::uint8_t buffer[16] = {};
  std::int32_t count = -5;
  EXPECT_EQ(API_NOR_Write(0x39000, buffer, 16, &count), 80);
  EXPECT_EQ(API_NOR_Read(0x39000, buffer, 16, &count), 80);
  EXPECT_EQ(nor::nor_write_raw(0x39000, buffer, 16, &count), 80);
  EXPECT_EQ(nor::nor_read_raw(0x39000, buffer, 16, &count), 80);
  EXPECT_EQ(nor::nor_write_init_flag(1), 80);
  EXPECT_EQ(nor::write_default_image(), 80);
  EXPECT_EQ(API_NOR_Rewrite(), 80);
  // The count keeps -5: none of the failing calls stored it.
  EXPECT_EQ(count, -5);
  EXPECT_EQ(transfers(), 0u) << "not even descriptor 0 is used";

  // The same after a clean-up.
  ASSERT_EQ(API_NOR_Init(), 0);
  ASSERT_EQ(API_NOR_Cleanup(), 0);
  const std::uint32_t before = transfers();
  // After a cleanup the module is back in the closed state: 80, and no transfer.
  EXPECT_EQ(API_NOR_Write(0x39000, buffer, 16, &count), 80);
  EXPECT_EQ(transfers(), before);
}

TEST_F(Nor, InitAndCleanup) {
  board.set_device_missing("/dev/mtd3", true);
  // A missing /dev/mtd3 makes init return 77, and clearing the flag lets the next init succeed.
  EXPECT_EQ(API_NOR_Init(), 77);
  board.set_device_missing("/dev/mtd3", false);
  EXPECT_EQ(API_NOR_Init(), 0);
  EXPECT_EQ(API_NOR_Init(), 0) << "a second start keeps the device it has";
  // One open only: the second init did not open the device again.
  EXPECT_EQ(board.open_count("/dev/mtd3"), 1);
  EXPECT_EQ(API_NOR_Cleanup(), 0);
  EXPECT_EQ(board.open_count("/dev/mtd3"), 0);
  const std::uint32_t closes = board.calls(SeamCall::kClose);
  EXPECT_EQ(API_NOR_Cleanup(), 0);
  EXPECT_EQ(board.calls(SeamCall::kClose), closes) << "nothing left to close";

  ASSERT_EQ(API_NOR_Init(), 0);
  devices.nor.set_close_failure(true);
  // The failed close is reported once as 78. Afterwards, writes get 80 just as after a normal
  // cleanup.
  EXPECT_EQ(API_NOR_Cleanup(), 78);
  EXPECT_EQ(API_NOR_Cleanup(), 0) << "a failed close still leaves the device closed";
  std::uint8_t byte = 0;
  EXPECT_EQ(API_NOR_Write(0x39000, &byte, 1, nullptr), 80);
}

TEST_F(Nor, EachFaultHasItsCode) {
  ASSERT_EQ(API_NOR_Init(), 0);
  std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  // Seek failures give 80, the same code as a closed device, for both the checked and the raw
  // calls. The read also prints the system error on stderr.
  devices.nor.set_seek_failure(true);
  std::int32_t count = -5;
  EXPECT_EQ(API_NOR_Write(0x39000, data, 8, &count), 80);
  testing::internal::CaptureStderr();
  EXPECT_EQ(API_NOR_Read(0x39000, data, 8, &count), 80);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << "the system error is printed";
  EXPECT_EQ(nor::nor_write_raw(0x39000, data, 8, &count), 80);
  EXPECT_EQ(nor::nor_read_raw(0x39000, data, 8, &count), 80);
  EXPECT_EQ(count, -5);
  devices.nor.set_seek_failure(false);

  // The short write stores 4 of 8 bytes. Both writes return 83, but only the raw one stores the
  // partial count, and the rewrite also reports 83.
  devices.nor.set_short_write(true);
  EXPECT_EQ(API_NOR_Write(0x39000, data, 8, &count), 83);
  EXPECT_EQ(count, -5) << "the checked write leaves the count alone on failure";
  EXPECT_EQ(nor::nor_write_raw(0x39000, data, 8, &count), 83);
  EXPECT_EQ(count, 4) << "the raw write always stores it";
  EXPECT_EQ(API_NOR_Rewrite(), 83);
  devices.nor.set_short_write(false);

  // A short read gives 82 and stores the partial count 4. The rewrite fails with 82 too, because
  // it reads the area before writing it back.
  devices.nor.set_short_read(true);
  count = -5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(API_NOR_Read(0x39000, data, 8, &count), 82);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(nor::nor_read_raw(0x39000, data, 8, &count), 82);
  EXPECT_EQ(API_NOR_Rewrite(), 82);
  devices.nor.set_short_read(false);
}

TEST_F(Nor, RewriteWritesTheAreaBackUnchanged) {
  std::vector<std::uint8_t> area(nor::kAreaSize);
  // Byte i holds i*7 modulo 256 (byte 40 holds 280 & 0xFF = 24), so a shifted or truncated rewrite
  // would show.
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i * 7);
  devices.nor.program(nor::kAreaAddress, area);
  ASSERT_EQ(API_NOR_Init(), 0);
  const std::uint32_t writes = board.calls(SeamCall::kWrite);
  EXPECT_EQ(API_NOR_Rewrite(), 0);
  // The whole area goes back in a single write call.
  EXPECT_EQ(board.calls(SeamCall::kWrite), writes + 1);
  EXPECT_EQ(devices.nor.contents(nor::kAreaAddress, nor::kAreaSize), area);
  // The byte after the area is still 0xFF, so the rewrite covers exactly kAreaSize bytes.
  EXPECT_EQ(devices.nor.contents(nor::kAreaAddress + nor::kAreaSize, 1),
            std::vector<std::uint8_t>{0xFF});
}

TEST_F(Nor, RewriteWithoutMemoryGives81AndTouchesNothing) {
  ASSERT_EQ(API_NOR_Init(), 0);
  const std::uint32_t before = transfers();
  // The flag is cleared right after the call, so later allocations in this test succeed. The
  // rewrite must fail with the allocation code before any transfer.
  g_no_memory.store(true);
  const std::int32_t rc = API_NOR_Rewrite();
  g_no_memory.store(false);
  EXPECT_EQ(rc, API_ERR_NOR_ALLOCATION);
  EXPECT_EQ(transfers(), before);
}

// A flash whose reads run `after_read` once, between the read and the rest of its caller.
class InterruptedFlash : public vboard::NorFlash {
 public:
  using vboard::NorFlash::NorFlash;
  // Run by the next read only: std::exchange empties it before calling, so reads made inside the
  // hook or afterwards do not run it again.
  std::function<void()> after_read;
  ssize_t on_read(int fd, void* buf, size_t count) override {
    // The base read runs first, so the hook runs once the data is in buf but before on_read
    // returns to the NOR module.
    const ssize_t n = vboard::NorFlash::on_read(fd, buf, count);
    if (after_read) std::exchange(after_read, nullptr)();
    return n;
  }
};

// Another thread writes a parameter once the rewrite has read the area: its write must come
// after the rewrite's, not be overwritten by the old contents. Each round, the writer starts
// while the rewrite reads and then competes with it for the device.
TEST(NorRewrite, AWriteDuringTheRewriteIsNotLost) {
  vboard::Board board;
  // An empty file is created at /dev/mtd3 before the flash model is attached to that sandbox path.
  board.write_file("/dev/mtd3", "");
  auto& flash = board.add_device<InterruptedFlash>("/dev/mtd3", board.sandbox_path("/dev/mtd3"));
  ASSERT_EQ(API_NOR_Init(), 0);
  // Each round writes its own round number as the mode, so a value left from an earlier round
  // would be caught.
  for (std::uint8_t round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::uint8_t mode = round;
    std::thread writer;
    std::atomic<pid_t> writer_tid{0};
    std::atomic<bool> written{false};
    // Armed for each round; it fires once, inside the rewrite's read of the area.
    flash.after_read = [&] {
      // writer is assigned inside the hook and joined after the rewrite returns.
      writer = std::thread([&] {
        writer_tid.store(testing_support::thread_id());
        std::int32_t count = 0;
        API_NOR_Write(nor::kUsbModeAddress, &mode, 1, &count);
        written.store(true);
      });
      // The hook returns only once the writer has finished or is seen blocked, so the rewrite goes
      // on while the writer is inside API_NOR_Write.
      EXPECT_TRUE(testing_support::wait_until([&] {
        return written.load() ||
               (writer_tid.load() != 0 && testing_support::thread_blocked(writer_tid.load()));
      }));
    };
    EXPECT_EQ(API_NOR_Rewrite(), 0);
    writer.join();
    // The byte holds this round's mode, so the writer's write landed after the rewrite's.
    EXPECT_EQ(flash.contents(nor::kUsbModeAddress, 1), std::vector<std::uint8_t>{mode});
  }
  API_NOR_Cleanup();
}

TEST_F(Nor, TheDefaultImageReadsBackAtTheFieldsAddresses) {
  const std::vector<std::uint8_t> key_flags = {0x01, 0x00};
  // The key flags are programmed before the default image so the test can show that the image
  // leaves them alone.
  devices.nor.program(nor::kStoredKeyFlagsAddress, key_flags);
  ASSERT_EQ(API_NOR_Init(), 0);
  ASSERT_EQ(nor::write_default_image(), 0);

  char text[64] = {};
  std::int32_t count = 0;
  // Reading 64 bytes into a 64-byte buffer: EXPECT_STREQ relies on a NUL within those bytes, which
  // the zero-filled slot supplies.
  ASSERT_EQ(API_NOR_Read(nor::kLoginAddress, text, 64, &count), 0);
  EXPECT_STREQ(text, "UNDEFINED_LOGIN");
  ASSERT_EQ(API_NOR_Read(nor::kBtPinAddress, text, 16, &count), 0);
  EXPECT_STREQ(text, "8642");
  ASSERT_EQ(API_NOR_Read(nor::kApnAddress, text, 64, &count), 0);
  EXPECT_STREQ(text, "UNDEFINED_APN");
  ASSERT_EQ(API_NOR_Read(nor::kPasswordAddress, text, 64, &count), 0);
  EXPECT_STREQ(text, "SRODBQBLD_SSLYOSWF");

  const auto head = devices.nor.contents(nor::kAreaAddress, 6);
  // The first six bytes of the image as written.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x00, 0x05, 0x00, 0x00, 0x01, 0x02}));
  // The access point name's slot is zero after its text, the 9 unused bytes included.
  const auto apn = devices.nor.contents(nor::kApnAddress, 256);
  EXPECT_EQ(std::vector<std::uint8_t>(apn.begin() + 13, apn.end()),
            std::vector<std::uint8_t>(256 - 13, 0));
  EXPECT_EQ(devices.nor.contents(nor::kBtAddressAddress, 6), std::vector<std::uint8_t>(6, 0));
  EXPECT_EQ(devices.nor.contents(nor::kStoredKeyFlagsAddress, 2), key_flags)
      << "the image ends before the stored key flags";
  EXPECT_EQ(devices.nor.contents(nor::kInitFlagAddress, 1), std::vector<std::uint8_t>{0xFF});
  // 414 bytes in all, ending before the stored key flags, as checked above.
  EXPECT_EQ(nor::default_image().size(), 414u);
}

TEST(NorChecks, TextParameters) {
  struct Case {
    std::string bytes;
    std::int32_t length;
    std::int32_t expected;
  };
  // Eight allowed characters: letters, a digit, a blank, '-', '.', '_' and '@'.
  const std::string valid("Aa 1-._@", 8);
  // Each case gives the bytes, the length passed, and the expected code, 0 or 180.
  const Case cases[] = {
      {valid + '\0', 9, 0},
      {valid + '\0', 8, 180},                // no NUL within the length
      {valid, 8, 180},                       // no NUL at all
      {std::string("Aa/1\0", 5), 5, 180},    // '/' is not allowed
      {std::string("ab\0/%", 5), 5, 0},      // bytes after the NUL are not examined
      {std::string("\0", 1), 1, 0},          // empty text
      {std::string("ab\x80\0", 4), 4, 180},  // not ASCII
      {std::string("a\tb\0", 4), 4, 180},    // a control character is not a blank
      {std::string("\0", 1), 0, 180},        // nothing to check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " length " + std::to_string(c.length));
    testing::internal::CaptureStdout();
    EXPECT_EQ(nor::nor_check_string(c.bytes.data(), c.length), c.expected);
    // A rejected text prints one line on stdout; an accepted one prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.expected == 0 ? "" : "Param is not a string !\n");
  }
}

TEST(NorChecks, BlankParameters) {
  std::vector<std::uint8_t> erased(64, 0xFF);
  testing::internal::CaptureStdout();
  // 64 bytes of 0xFF count as blank: 179 and a message.
  EXPECT_EQ(nor::nor_check_blank(erased.data(), 64), 179);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Param is blank !\n");
  // One 0x00 at the first, middle or last position is enough to make the parameter not blank, so
  // the check covers both ends of the range.
  for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
    std::vector<std::uint8_t> written = erased;
    written[at] = 0x00;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nor::nor_check_blank(written.data(), 64), 0) << at;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

}  // namespace
