// The virtual board's mechanisms, each shown through the seam exactly as the API reaches them.
#include "vboard/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys.h"
#include "support/signal_pacer.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace sys = orv::sys;

// A register file: a write of [reg, value] stores, a read returns the register named by the
// first byte of the buffer, an ioctl returns its request's low byte.
class RegisterModel : public vboard::DeviceModel {
 public:
  // These counters let the test check that exactly one open and one close reached the model.
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  // One byte for each value a byte can hold, so any first byte of a buffer is a valid index.
  unsigned char regs[256] = {};

  // The comma expression counts the open first, then returns 0 for success.
  int on_open(int, int) override { return ++opened, 0; }
  int on_close(int) override { return ++closed, 0; }
  ssize_t on_read(int, void* buf, size_t count) override {
    // A negative return is an error number; the board hands it back as -1 with errno set, as the
    // write test below shows.
    if (count < 1) return -EINVAL;
    auto* b = static_cast<unsigned char*>(buf);
    // The buffer works both ways: the caller puts the register number in b[0], and the model
    // overwrites it with that register's value.
    b[0] = regs[b[0]];
    return 1;
  }
  ssize_t on_write(int, const void* buf, size_t count) override {
    // Only an exact [reg, value] pair is stored; a one-byte write gets -EINVAL.
    if (count != 2) return -EINVAL;
    auto* b = static_cast<const unsigned char*>(buf);
    regs[b[0]] = b[1];
    return 2;
  }
  int on_ioctl(int, unsigned long request, void* arg) override {
    *static_cast<int*>(arg) = static_cast<int>(request & 0xFF);
    return 0;
  }
};

TEST(BoardDevices, ClaimedPathReachesTheModelAndNoFile) {
  vboard::Board board;
  auto& model = board.add_device<RegisterModel>("/dev/extender");

  // Opening through sys:: reaches the claimed path, which the board routes to the model rather
  // than to any file.
  const int fd = sys::open("/dev/extender", O_RDWR);
  ASSERT_GT(fd, 0);
  EXPECT_EQ(board.open_count("/dev/extender"), 1);
  const unsigned char write_reg[2] = {0x12, 0x5A};
  EXPECT_EQ(sys::write(fd, write_reg, 2), 2);
  // Register 0x12 goes in, and the 0x5A stored by the write comes back in the same byte.
  unsigned char read_reg[1] = {0x12};
  EXPECT_EQ(sys::read(fd, read_reg, 1), 1);
  EXPECT_EQ(read_reg[0], 0x5A);
  int value = 0;
  EXPECT_EQ(sys::ioctl(fd, 0x8004FF19UL, &value), 0);
  EXPECT_EQ(value, 0x19);
  EXPECT_EQ(sys::write(fd, write_reg, 1), -1);  // the model's error comes back as errno
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(sys::close(fd), 0);

  EXPECT_EQ(model.opened, 1);
  EXPECT_EQ(model.closed, 1);
  EXPECT_EQ(board.open_count("/dev/extender"), 0);
  struct stat st {};
  // The real ::stat is used on the sandbox location: a claimed device path leaves no file there.
  EXPECT_NE(::stat(board.sandbox_path("/dev/extender").c_str(), &st), 0) << "no sandbox file";
}

TEST(BoardDevices, PlaceholdersAreUniqueAndAMissingDeviceCannotBeOpened) {
  vboard::Board board;
  board.add_device<RegisterModel>("/dev/pmu");
  // Two opens of the same device path must get distinct descriptors.
  const int a = sys::open("/dev/pmu", O_RDWR);
  const int b = sys::open("/dev/pmu", O_RDWR);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  sys::close(a);
  sys::close(b);

  // Once the device is marked missing, open fails with ENOENT and stat fails too.
  board.set_device_missing("/dev/pmu", true);
  EXPECT_EQ(sys::open("/dev/pmu", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  struct stat st {};
  EXPECT_EQ(sys::stat("/dev/pmu", &st), -1);
}

TEST(BoardSandbox, UnclaimedPathsLandInTheSandbox) {
  std::string sandbox;
  {
    vboard::Board board;
    // The sandbox path is kept so it can be checked after the board is destroyed.
    sandbox = board.sandbox();
    const int fd = sys::open("/var/lib/orv/state.txt", O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(sys::write(fd, "abc\n", 4), 4);
    sys::close(fd);

    std::string contents;
    ASSERT_TRUE(board.read_file("/var/lib/orv/state.txt", contents));
    EXPECT_EQ(contents, "abc\n");
    struct stat st {};
    // ::stat bypasses the seam and looks at the real file system, where the file must not exist.
    EXPECT_NE(::stat("/var/lib/orv/state.txt", &st), 0) << "the real file system is untouched";
    EXPECT_EQ(sys::unlink("/var/lib/orv/state.txt"), 0);
    EXPECT_EQ(sys::stat("/var/lib/orv/state.txt", &st), -1);
  }
  struct stat st {};
  // The board's destructor removes its sandbox along with every file written into it.
  EXPECT_NE(::stat(sandbox.c_str(), &st), 0) << "the sandbox goes with the board";
}

// Whatever the path, the sandbox is the board's whole file system: "." and ".." are resolved
// below its root and a relative path starts from it.
TEST(BoardSandbox, NoPathLeavesTheSandbox) {
  // A real directory outside the board; rmdir at the end succeeds only if nothing landed in it.
  char outside_template[] = "/tmp/vboard-outside.XXXXXX";
  ASSERT_NE(::mkdtemp(outside_template), nullptr);
  const std::string outside = outside_template;
  // name is the directory's own part below /tmp, which mkdtemp filled in.
  const std::string name = outside.substr(std::string("/tmp/").size());
  {
    vboard::Board board;
    // Each pair is a path given to sys:: and where it lands below the sandbox root. For example,
    // "/../../tmp/N/x": ".." at the root stays at the root, giving /tmp/N/x. "tmp/./N//w/" starts
    // from the root, drops ".", and collapses the doubled and trailing slashes to /tmp/N/w.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/../../tmp/" + name + "/x", "/tmp/" + name + "/x"},
        {"/tmp/../../../../tmp/" + name + "/y", "/tmp/" + name + "/y"},
        {"../tmp/" + name + "/z", "/tmp/" + name + "/z"},
        {"tmp/./" + name + "//w/", "/tmp/" + name + "/w"},
        {"/var/../..", "/"},
    };
    for (const auto& [path, inside] : cases) {
      SCOPED_TRACE(path);
      // "/var/../.." resolves to the sandbox root itself, a directory, so it is only stat'ed, not
      // opened.
      if (inside == "/") {
        struct stat st {};
        ASSERT_EQ(sys::stat(path.c_str(), &st), 0);
        EXPECT_EQ(::stat(board.sandbox().c_str(), &st), 0);
        continue;
      }
      const int fd = sys::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(sys::write(fd, "!", 1), 1);
      sys::close(fd);
      std::string contents;
      EXPECT_TRUE(board.read_file(inside, contents));
      EXPECT_EQ(contents, "!");
      EXPECT_EQ(sys::unlink(path.c_str()), 0);
    }
    // mknod resolves paths the same way; a node made in the real directory would make the final
    // rmdir fail.
    EXPECT_EQ(sys::mknod(("/../tmp/" + name + "/node").c_str(), S_IFCHR | 0600, 0), 0);
    // sandbox_path maps a path the same way the calls do.
    EXPECT_EQ(board.sandbox_path("/../../etc/passwd"), board.sandbox() + "/etc/passwd");
  }
  EXPECT_EQ(::rmdir(outside.c_str()), 0) << "nothing was made outside the sandbox";
}

// The firmware file passes through for reading only: a write under its name, an unlink or a
// mknod goes to the sandbox, and the real file stays as it was. A device passed through both
// ways is opened as it is.
TEST(BoardSandbox, AReadOnlyPassthroughIsNeverWritten) {
  char real_template[] = "/tmp/vboard-firmware.XXXXXX";
  const int real_fd = ::mkstemp(real_template);
  ASSERT_GE(real_fd, 0);
  ASSERT_EQ(::write(real_fd, "real", 4), 4);
  ::close(real_fd);
  const std::string real = real_template;
  {
    vboard::Board board;
    // Reads of the passthrough reach the real file: four bytes and a real size of 4.
    board.add_read_only_passthrough(real);
    char buffer[8] = {};
    int fd = sys::open(real.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::read(fd, buffer, sizeof buffer), 4);
    sys::close(fd);
    struct stat st {};
    ASSERT_EQ(sys::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);

    // A write under the same name goes to a sandbox file, and read_file sees "board" there.
    fd = sys::open(real.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sys::write(fd, "board", 5), 5);
    sys::close(fd);
    std::string contents;
    EXPECT_TRUE(board.read_file(real, contents));
    EXPECT_EQ(contents, "board");
    EXPECT_EQ(sys::unlink(real.c_str()), 0);
    // After the unlink the sandbox copy is gone, while the real file, checked below, still exists.
    EXPECT_FALSE(board.read_file(real, contents));
  }
  std::string kept(8, '\0');
  const int fd = ::open(real.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  kept.resize(static_cast<size_t>(::read(fd, kept.data(), kept.size())));
  ::close(fd);
  // The real file still holds "real": neither the truncating open, the write nor the unlink
  // touched it.
  EXPECT_EQ(kept, "real");
  ::unlink(real.c_str());
}

TEST(BoardSandbox, NodesAreRecordedAndFailuresInjected) {
  vboard::Board board;
  board.add_serial_line("/dev/ttyS0");
  EXPECT_EQ(sys::mknod("/dev/ttyS7", S_IFCHR | 0777, makedev(4, 65)), 0);
  // A second mknod of a recorded node fails with EEXIST.
  EXPECT_EQ(sys::mknod("/dev/ttyS7", S_IFCHR | 0777, makedev(4, 65)), -1);
  EXPECT_EQ(errno, EEXIST);
  // A path the board has claimed counts as existing, even though no node was made for it.
  EXPECT_EQ(sys::mknod("/dev/ttyS0", S_IFCHR | 0777, makedev(4, 64)), -1) << "claimed: exists";
  EXPECT_EQ(errno, EEXIST);
  // The injected failure comes back as errno for that path only.
  board.fail_mknod("/dev/rtc", EROFS);
  EXPECT_EQ(sys::mknod("/dev/rtc", S_IFCHR | 0777, makedev(143, 3)), -1);
  EXPECT_EQ(errno, EROFS);

  struct stat st {};
  ASSERT_EQ(sys::stat("/dev/ttyS7", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(major(st.st_rdev), 4u);
  EXPECT_EQ(minor(st.st_rdev), 65u);
  // Only the successful mknod is recorded; each failed one left no node.
  ASSERT_EQ(board.nodes().size(), 1u);
  EXPECT_EQ(board.nodes()[0].path, "/dev/ttyS7");
}

// Written in the signal handler and read by the test thread, so the count is atomic.
std::atomic<int> g_sigio_count{0};
void count_sigio(int) { g_sigio_count.fetch_add(1); }

TEST(BoardPresence, StatFollowsTheBoardAndChangesRaiseSigioWhenHandled) {
  vboard::Board board;
  // The presence starts absent, so stat fails with ENOENT until it changes.
  board.add_presence("/sys/class/tty/ttyUSB0", S_IFDIR, false);
  struct stat st {};
  EXPECT_EQ(sys::stat("/sys/class/tty/ttyUSB0", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  // Nobody handles SIGIO yet: the driver does not signal (the default action would kill).
  board.change_presence("/sys/class/tty/ttyUSB0", true);
  // After the change, stat follows the board and reports a directory, as S_IFDIR was given.
  ASSERT_EQ(sys::stat("/sys/class/tty/ttyUSB0", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  struct sigaction sa {};
  sa.sa_handler = count_sigio;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGIO, &sa, nullptr);
  // With a handler installed, this change raises SIGIO.
  board.change_presence("/sys/class/tty/ttyUSB0", false);
  EXPECT_TRUE(testing_support::wait_until([] { return g_sigio_count.load() != 0; }));
  // Exactly one signal for the one change.
  EXPECT_EQ(g_sigio_count.load(), 1);
  EXPECT_EQ(sys::stat("/sys/class/tty/ttyUSB0", &st), -1);
}

TEST(BoardSerialLines, BytesFlowBothWaysAndRequestedSettingsAreRecorded) {
  vboard::Board board;
  // The line has a master side the test drives, while the code under test opens the device path.
  auto& line = board.add_serial_line("/dev/ttyUSB4");

  const int fd = sys::open("/dev/ttyUSB4", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(sys::tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  // 7 data bits with odd parity. Only the record keeps these, as the check below says.
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | PARENB | PARODD | CS7;
  // VMIN 0 and VTIME 1: a read returns what has arrived after at most 0.1 s, possibly nothing.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 1;
  cfsetispeed(&t, B57600);
  cfsetospeed(&t, B57600);
  ASSERT_EQ(sys::tcflush(fd, TCIOFLUSH), 0);
  ASSERT_EQ(sys::tcsetattr(fd, TCSANOW, &t), 0);

  ASSERT_EQ(sys::write(fd, "$PVRTQ,RID\r\n", 12), 12);
  // Reads the master side until "\n" or 2 s, whichever comes first.
  EXPECT_EQ(line.read_master_until("\n", 2s), "$PVRTQ,RID\r\n");
  line.write_master("KX 1.0\r\n");
  char buf[32] = {};
  ssize_t got = 0;
  for (int i = 0; i < 50 && got < 8; ++i) {  // VTIME reads: each waits at most 0.1 s
    const ssize_t n = sys::read(fd, buf + got, sizeof buf - 1 - static_cast<size_t>(got));
    if (n > 0) got += n;
  }
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "KX 1.0\r\n");
  sys::close(fd);

  ASSERT_TRUE(line.has_requested_settings());
  const termios asked = line.last_requested_settings();
  EXPECT_TRUE(asked.c_cflag & PARENB) << "parity kept in the record though the pty drops it";
  EXPECT_TRUE(asked.c_cflag & PARODD);
  EXPECT_EQ(asked.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_EQ(cfgetospeed(&asked), static_cast<speed_t>(B57600));
  // Each tcflush is recorded with its queue selector.
  EXPECT_EQ(line.flushes(), std::vector<int>{TCIOFLUSH});
}

TEST(BoardSerialLines, AnUnavailableLineCannotBeOpened) {
  vboard::Board board;
  auto& line = board.add_serial_line("/dev/ttyUSB0");
  // An unavailable line fails open with ENOENT; making it available again lets the same path open.
  line.set_available(false);
  EXPECT_EQ(sys::open("/dev/ttyUSB0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  line.set_available(true);
  const int fd = sys::open("/dev/ttyUSB0", O_RDWR);
  EXPECT_GE(fd, 0);
  sys::close(fd);
}

TEST(BoardShell, CommandsAreRecordedAndKnownOnesEmulated) {
  vboard::Board board;
  int loaded = 0;
  // A handler is matched by the command's prefix; its return value is what system returns.
  board.shell().on_command("insmod ", [&](const std::string&) { return ++loaded, 0; });
  EXPECT_EQ(sys::system("insmod /lib/modules/g_serial.ko"), 0);
  EXPECT_EQ(sys::system("rm -rf /"), 127) << "unknown commands are never run";
  EXPECT_EQ(loaded, 1);
  // Every command is recorded in order, the unknown one included.
  EXPECT_EQ(board.shell().commands(),
            (std::vector<std::string>{"insmod /lib/modules/g_serial.ko", "rm -rf /"}));
}

TEST(BoardPriorities, FifoRequestsAreRecordedAndGranted) {
  vboard::Board board;
  // The request is granted (0) and recorded with its thread and priority.
  EXPECT_EQ(sys::set_fifo_priority(pthread_self(), 65), 0);
  const auto requests = board.time().priority_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(pthread_equal(requests[0].thread, pthread_self()));
  EXPECT_EQ(requests[0].priority, 65);
}

// ---- Signals --------------------------------------------------------------------------------

std::atomic<int> g_seen_uid{-1};
// Set by the handler and read by the tests, so all of them are atomic.
std::atomic<int> g_seen_count{0};

std::atomic<int> g_seen_code{0};
std::atomic<pthread_t> g_seen_thread{};

// An SA_SIGINFO handler: it records who sent the signal (si_uid, si_code) and which thread took
// it.
void record_sender(int, siginfo_t* info, void*) {
  g_seen_uid.store(static_cast<int>(info->si_uid));
  g_seen_code.store(info->si_code);
  g_seen_thread.store(pthread_self());
  g_seen_count.fetch_add(1);
}

class BoardSignals : public ::testing::Test {
 protected:
  // SIGUSR2 goes to record_sender for each test; TearDown puts the previous action back.
  void SetUp() override {
    struct sigaction sa {};
    sa.sa_sigaction = record_sender;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR2, &sa, &old_);
  }
  void TearDown() override { sigaction(SIGUSR2, &old_, nullptr); }
  struct sigaction old_ {};
};

TEST_F(BoardSignals, TheSenderUidReachesTheHandler) {
  // Two different uids show the value given to raise_signal reaches the handler rather than a
  // fixed one.
  for (const uid_t uid : {0u, 1000u}) {
    const int before = g_seen_count.load();
    ASSERT_EQ(vboard::Board::raise_signal(SIGUSR2, uid), 0);
    // A signal the process sends itself is delivered before the call returns to user code,
    // unless another thread took it: wait on the count with a deadline.
    EXPECT_TRUE(testing_support::wait_until([&] { return g_seen_count.load() != before; }));
    EXPECT_EQ(g_seen_uid.load(), static_cast<int>(uid));
  }
}

// A driver's signal says the kernel sent it, from whichever thread the board raises it; and a
// thread that blocks it (a model's) leaves it to the process's other threads.
TEST_F(BoardSignals, DriverSignalsComeFromTheKernelWhicheverThreadRaisesThem) {
  // Reset, so the check below sees this signal's code and not one left earlier.
  g_seen_code.store(0);
  const int before = g_seen_count.load();
  std::thread model([] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    // With SIGUSR2 blocked on the raising thread, the signal has to be taken by another thread of
    // the process.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    EXPECT_EQ(vboard::Board::raise_signal(SIGUSR2, 0), 0);
  });
  model.join();
  EXPECT_TRUE(testing_support::wait_until([&] { return g_seen_count.load() != before; }));
  // The code is SI_KERNEL even though a user thread raised the signal.
  EXPECT_EQ(g_seen_code.load(), SI_KERNEL);
  EXPECT_EQ(g_seen_uid.load(), 0);
  // The handler ran on the main thread, not on the model thread that blocked the signal.
  EXPECT_TRUE(pthread_equal(g_seen_thread.load(), pthread_self()));
}

TEST_F(BoardSignals, AScaledSleepInterruptedReportsTheUnscaledRemainder) {
  vboard::Board board(vboard::Board::Options{0.01, false});  // 10 s cost 100 ms
  timespec request{10, 0};
  timespec remain{};
  int rc = 0;
  int err = 0;
  {
    // Signals every 1 ms until the scope ends, so the sleep is interrupted even if the first
    // signal lands before the call is entered. No signal arrives after the scope.
    testing_support::SignalPacer pacer(pthread_self(), SIGUSR2, 1ms);
    rc = sys::nanosleep(&request, &remain);
    // errno is read at once, before the pacer's destructor runs more calls that could change it.
    err = errno;
  }

  ASSERT_EQ(rc, -1);
  EXPECT_EQ(err, EINTR);
  const double left =
      static_cast<double>(remain.tv_sec) + static_cast<double>(remain.tv_nsec) / 1e9;
  // The remainder is in board time. For example, interrupted after 5 ms real (0.5 s board), about
  // 9.5 s are left, while the scaled remainder could never pass 0.1 s.
  EXPECT_GT(left, 1.0) << "remainder in board time, not in scaled time";
  EXPECT_LE(left, 10.0);
  ASSERT_EQ(board.time().sleeps().size(), 1u);
  // The recorded sleep is the request in board time: 10 s as nanoseconds.
  EXPECT_EQ(board.time().sleeps()[0].nanoseconds, 10000000000LL);
}

}  // namespace
