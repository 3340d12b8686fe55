// The API core's devices on the virtual board: the NOR flash model, the PPS node, the serial
// ports, and the board's fault injection and call counting that their tests rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/sys.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

namespace sys = orv::sys;
using vboard::SeamCall;

// Each test gets a fresh board with the core devices added to it. devices is initialised after
// board because members are initialised in declaration order, so add_core_devices always gets a
// constructed board.
class CoreDevices : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::CoreDevices devices = vboard::add_core_devices(board);
};

TEST_F(CoreDevices, TheFlashStartsErasedInASparseFile) {
  EXPECT_EQ(devices.nor.size(), 0x800000u);
  EXPECT_EQ(devices.nor.contents(0, 4), std::vector<std::uint8_t>(4, 0xFF));
  // Eight bytes are asked for at 0x7FFFFC, four before the 0x800000 end, and only the four that
  // exist come back, all erased.
  EXPECT_EQ(devices.nor.contents(0x7FFFFC, 8), std::vector<std::uint8_t>(4, 0xFF))
      << "cut at the end";
  struct stat st {};
  ASSERT_EQ(::stat(board.sandbox_path("/dev/mtd3").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0x800000);
  // st_blocks counts 512-byte blocks, and a fully stored 8 MiB file would take 16384 of them, so
  // fewer than 64 shows the backing file is sparse.
  EXPECT_LT(st.st_blocks, 64) << "nothing written, nothing stored";
}

// Descriptor a writes at 0x39000 while b reads from 0x39001, so b sees bytes 2 and 3 and then the
// untouched 0xFF, each through its own offset.
TEST_F(CoreDevices, EachDescriptorHasItsOwnPosition) {
  const int a = sys::open("/dev/mtd3", O_RDWR);
  const int b = sys::open("/dev/mtd3", O_RDWR);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(sys::lseek(a, 0x39000, SEEK_SET), 0x39000);
  ASSERT_EQ(sys::write(a, "\x01\x02\x03", 3), 3);
  EXPECT_EQ(sys::lseek(a, 0, SEEK_CUR), 0x39003) << "a write moves the position";
  std::uint8_t back[3] = {};
  ASSERT_EQ(sys::lseek(b, 0x39001, SEEK_SET), 0x39001);
  ASSERT_EQ(sys::read(b, back, 3), 3);
  EXPECT_EQ(back[0], 0x02);
  EXPECT_EQ(back[1], 0x03);
  EXPECT_EQ(back[2], 0xFF);
  EXPECT_EQ(devices.nor.contents(0x39000, 3), (std::vector<std::uint8_t>{1, 2, 3}));

  // As the memory-technology driver: positions up to the end, transfers cut there.
  EXPECT_EQ(sys::lseek(a, 0x800001, SEEK_SET), -1);
  // Seeking one past the end is refused with EINVAL.
  EXPECT_EQ(errno, EINVAL);
  // From 0x7FFFFE only two bytes remain, so the first 4-byte write transfers 2. The next write, at
  // the end, fails with ENOSPC, and a read there returns 0.
  EXPECT_EQ(sys::lseek(a, -2, SEEK_END), 0x7FFFFE);
  EXPECT_EQ(sys::write(a, "abcd", 4), 2);
  EXPECT_EQ(sys::write(a, "abcd", 4), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(sys::read(a, back, 3), 0);
  sys::close(a);
  sys::close(b);
}

TEST_F(CoreDevices, FlashFaultsAreInjectable) {
  const int fd = sys::open("/dev/mtd3", O_RDWR);
  ASSERT_GT(fd, 0);
  // Faults stay set on the nor model until switched off. With short writes on, 8 bytes give 4 and
  // 1 byte gives 0, both half the request rounded down.
  devices.nor.set_seek_failure(true);
  EXPECT_EQ(sys::lseek(fd, 0x39000, SEEK_SET), -1);
  devices.nor.set_seek_failure(false);
  ASSERT_EQ(sys::lseek(fd, 0x39000, SEEK_SET), 0x39000);
  devices.nor.set_short_write(true);
  EXPECT_EQ(sys::write(fd, "abcdefgh", 8), 4);
  EXPECT_EQ(sys::write(fd, "a", 1), 0);
  devices.nor.set_short_write(false);
  devices.nor.set_short_read(true);
  ASSERT_EQ(sys::lseek(fd, 0x39000, SEEK_SET), 0x39000);
  char back[8];
  EXPECT_EQ(sys::read(fd, back, 8), 4);
  sys::close(fd);
}

TEST_F(CoreDevices, PpsAndSerialPortsAreThere) {
  struct stat st {};
  EXPECT_EQ(sys::stat("/dev/pps", &st), 0);
  // set_device_missing makes open fail with ENOENT even though stat found the node just before.
  board.set_device_missing("/dev/pps", true);
  EXPECT_EQ(sys::open("/dev/pps", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);

  // Ports 0 to 5 are ttyS0 to ttyS5 and 6 to 10 are ttyUSB0 to ttyUSB4; the last has no
  // /sys/class/tty entry from add_core_devices alone.
  EXPECT_EQ(devices.ports[0]->path(), "/dev/ttyS0");
  EXPECT_EQ(devices.ports[5]->path(), "/dev/ttyS5");
  EXPECT_EQ(devices.ports[6]->path(), "/dev/ttyUSB0");
  EXPECT_EQ(devices.ports[10]->path(), "/dev/ttyUSB4");
  EXPECT_FALSE(board.present("/sys/class/tty/ttyUSB4"));

  const int a = sys::open("/dev/ttyS3", O_RDWR | O_NOCTTY);
  const int b = sys::open("/dev/ttyS3", O_RDWR | O_NOCTTY);
  // open_count follows the descriptors open now, while total_opens counts every open ever made.
  EXPECT_EQ(devices.ports[3]->open_count(), 2);
  sys::close(a);
  EXPECT_EQ(devices.ports[3]->open_count(), 1);
  sys::close(b);
  EXPECT_EQ(devices.ports[3]->open_count(), 0);
  EXPECT_EQ(devices.ports[3]->total_opens(), 2);
}

TEST_F(CoreDevices, OpenFaultsAndCallCounts) {
  // fail_open makes opens of that path fail with the given errno, and passing 0 clears it again.
  board.fail_open("/etc/orv_api.cfg", EROFS);
  EXPECT_EQ(sys::open("/etc/orv_api.cfg", O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EROFS);
  board.fail_open("/etc/orv_api.cfg", 0);
  const int fd = sys::open("/etc/orv_api.cfg", O_CREAT | O_WRONLY, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(sys::write(fd, "x", 1), 1);
  sys::close(fd);
  // Every seam call made through sys is counted, the refused open too, hence two opens.
  EXPECT_EQ(board.calls(SeamCall::kOpen), 2u);
  EXPECT_EQ(board.calls(SeamCall::kWrite), 1u);
  EXPECT_EQ(board.calls(SeamCall::kClose), 1u);
  EXPECT_EQ(board.calls(SeamCall::kRead), 0u);
}

}  // namespace
