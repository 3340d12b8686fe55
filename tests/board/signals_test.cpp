// The drivers' signals: GPIO events (SIGUSR2) and device changes (SIGIO), with the modules and
// callbacks they reach.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/sleep.h"
#include "orv/api_errors.h"
#include "orv/api_eth.h"
#include "orv/api_pm.h"
#include "orv/api_pps.h"
#include "orv/api_signal.h"
#include "orv/api_usb.h"
#include "support/signal_pacer.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/peripherals.h"
#include "vboard/pmu_model.h"

namespace {

using namespace std::chrono_literals;

// What the callbacks saw, in order. Appended from signal context and from the PM task: a fixed
// array with an atomic count, no lock and no allocation on the appending side.
struct Journal {
  static constexpr int kMax = 64;
  std::atomic<int> reserved{0};
  std::atomic<int> count{0};  // entries complete
  std::array<std::atomic<std::int64_t>, kMax> entries{};

  void add(char what, int32_t value) {
    const int i = reserved.fetch_add(1);
    if (i < kMax) {
      entries[static_cast<size_t>(i)].store((static_cast<std::int64_t>(what) << 32) |
                                            static_cast<std::uint32_t>(value));
    }
    count.fetch_add(1);
  }
  bool wait_for(int n, std::chrono::milliseconds timeout) const {
    return testing_support::wait_until([&] { return count.load() >= n; }, timeout);
  }
  std::string text() const {
    std::string out;
    for (int i = 0; i < count.load() && i < kMax; ++i) {
      const std::int64_t e = entries[static_cast<size_t>(i)].load();
      out += static_cast<char>(e >> 32);
      out += std::to_string(static_cast<int32_t>(static_cast<std::uint32_t>(e & 0xFFFFFFFF))) + " ";
    }
    return out;
  }
};
Journal g_journal;
std::atomic<pthread_t> g_pm_callback_thread{};

void on_usb(int32_t value) { g_journal.add('u', value); }
void on_serial(int32_t value) { g_journal.add('s', value); }
void on_eth(int32_t value) { g_journal.add('e', value); }
void on_pps(void*) { g_journal.add('p', 0); }
void on_power(int32_t word) {
  g_pm_callback_thread.store(pthread_self());
  g_journal.add('m', word);
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(API_Signal_Initialize(), API_ERR_NO_ERROR);
    ASSERT_EQ(API_USB_Init(on_usb), API_ERR_NO_ERROR);
  }
  void TearDown() override { API_Signal_Cleanup(); }

  int32_t cable() const {
    int32_t state = -1;
    API_USB_GetCableState(&state);
    return state;
  }

  vboard::Board board;
  vboard::Peripherals peripherals{board};
  vboard::GpioModel& gpio = peripherals.gpio();
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
};

TEST_F(Signals, CableThenPmuInterruptInBitOrder) {
  ASSERT_EQ(API_PM_SetCallback(on_power), API_ERR_NO_ERROR);
  testing::internal::CaptureStdout();
  ASSERT_EQ(API_PM_Initialize(), API_ERR_NO_ERROR);
  testing::internal::GetCapturedStdout();
  pmu.set_event_word(0x1234);

  gpio.raise_event(0x42);
  ASSERT_TRUE(g_journal.wait_for(2, 5s)) << g_journal.text();
  EXPECT_EQ(g_journal.text(), "u0 m4660 ") << "the cable first, then the PM task's event read";
  EXPECT_EQ(cable(), 1);
  EXPECT_FALSE(pthread_equal(g_pm_callback_thread.load(), pthread_self()));
  EXPECT_EQ(gpio.event_reads(), 1);
}

TEST_F(Signals, ConnectAndDisconnectInOneWordEndDisconnected) {
  gpio.raise_event(0x06);
  ASSERT_TRUE(g_journal.wait_for(2, 5s));
  EXPECT_EQ(g_journal.text(), "u0 u0 ");
  EXPECT_EQ(cable(), 0);
}

TEST_F(Signals, PpsPulseReachesItsCallback) {
  ASSERT_EQ(API_PPS_SetCallback(on_pps), API_ERR_NO_ERROR);
  gpio.raise_event(0x01);
  ASSERT_TRUE(g_journal.wait_for(1, 5s));
  EXPECT_EQ(g_journal.text(), "p0 ");
}

TEST_F(Signals, UnknownBitsAndForeignSendersChangeNothing) {
  // With only this thread to take them, a signal the process raises at itself is handled
  // before the raising call returns.
  gpio.raise_event(0x20);
  EXPECT_EQ(gpio.event_reads(), 1) << "the word was read";
  EXPECT_EQ(g_journal.count.load(), 0);

  gpio.set_pending(0x02);
  vboard::Board::raise_signal(SIGUSR2, 1000);  // a user process, not the driver
  EXPECT_EQ(gpio.event_reads(), 1) << "a foreign signal does not even read the word";
  EXPECT_EQ(cable(), 0);

  gpio.raise_event(0x00);  // the driver's next signal finds the bit still pending
  EXPECT_EQ(gpio.event_reads(), 2);
  EXPECT_EQ(cable(), 1);
  EXPECT_EQ(g_journal.text(), "u0 ");
  EXPECT_EQ(pmu.frames().size(), 0u);
}

TEST_F(Signals, DeviceChangesAreCheckedMediaEthernetSerialInThatOrder) {
  ASSERT_EQ(API_ETH_Init(on_eth), API_ERR_NO_ERROR);
  ASSERT_EQ(API_SERIALUSB_Init(on_serial), API_ERR_NO_ERROR);  // no lines: state 0, callback -1
  ASSERT_TRUE(g_journal.wait_for(1, 5s));

  board.set_present("/dev/sda1", true);
  board.set_present("/var/netlink", true);
  peripherals.set_usb_serial_present(true, true);  // one SIGIO for all three
  ASSERT_TRUE(g_journal.wait_for(4, 5s)) << g_journal.text();
  EXPECT_EQ(g_journal.text(), "s-1 u0 e0 s1 ");

  peripherals.set_usb_serial_lines_present(4, false);  // the fifth line goes: not needed by 2-port
  board.set_present("/dev/sda1", false);
  vboard::Board::raise_signal(SIGIO, 0);
  ASSERT_TRUE(g_journal.wait_for(5, 5s)) << g_journal.text();
  EXPECT_EQ(g_journal.text(), "s-1 u0 e0 s1 u-1 ");
  int32_t state = -1;
  API_SERIALUSB_GetState(&state);
  EXPECT_EQ(state, 1);
}

TEST_F(Signals, ForeignDeviceChangeSignalIsIgnored) {
  board.set_present("/dev/sda1", true);
  // With only this thread to take it, the signal is handled before the raising call returns.
  vboard::Board::raise_signal(SIGIO, 1000);
  int32_t media = -1;
  API_USB_GetMediaState(&media);
  EXPECT_EQ(media, 0) << "a user process's SIGIO does not re-check the devices";
  EXPECT_EQ(g_journal.count.load(), 0);

  vboard::Board::raise_signal(SIGIO, 0);  // the driver's does
  API_USB_GetMediaState(&media);
  EXPECT_EQ(media, 1);
  EXPECT_EQ(g_journal.text(), "u0 ");
}

TEST_F(Signals, RealSleepsAreNotShortenedByTheBoardSignals) {
  board.time().set_scale(1.0);
  const auto start = std::chrono::steady_clock::now();
  {
    testing_support::SignalPacer pacer(pthread_self(), SIGIO, 10ms);
    orv::core::sleep_ms(150);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_GE(board.time().sleeps().size(), 2u) << "the sleep was interrupted and resumed";
}

TEST_F(Signals, CleanupRestoresTheDefaultsAndForgetsTheDriver) {
  EXPECT_EQ(board.open_count("/dev/gpio"), 1);
  EXPECT_EQ(API_Signal_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/gpio"), 0);
  struct sigaction action {};
  sigaction(SIGUSR2, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  sigaction(SIGIO, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  int32_t mode = -1;
  EXPECT_EQ(API_UHF_GetSerialMode(&mode), API_ERR_UHF_IOCTL) << "no descriptor is reached";
}

TEST(SignalsWithoutDriver, GpioMissingLeavesSigioAlone) {
  vboard::Board board;
  EXPECT_EQ(API_Signal_Initialize(), API_ERR_OPEN_FILE);
  struct sigaction action {};
  sigaction(SIGIO, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  sigaction(SIGUSR2, nullptr, &action);
  EXPECT_TRUE(action.sa_flags & SA_SIGINFO);
  API_Signal_Cleanup();
}

// What another process of the same user can send at this one, and what the kernel makes of it.
enum class Forgery {
  kKill,          // kill(): as root, it carries uid 0
  kQueuedAsRoot,  // a queued signal claiming uid 0
  kKernelCode,    // a queued signal claiming to come from the kernel: refused by the kernel
};

// Sends `signal` at this process from a child process; the errno of the send (0: sent). With
// only this thread to take the signal, it is handled before the child's end is reported.
int send_from_another_process(int signal, Forgery forgery) {
  const pid_t target = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = signal;
    info.si_code = forgery == Forgery::kKernelCode ? SI_KERNEL : SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = 0;
    const long rc = forgery == Forgery::kKill
                        ? ::kill(target, signal)
                        : ::syscall(SYS_rt_sigqueueinfo, target, signal, &info);
    ::_exit(rc == 0 ? 0 : errno);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Signals, SignalsFromAnotherProcessAreIgnoredWhateverTheyClaim) {
  board.set_present("/dev/sda1", true);
  gpio.set_pending(0x02);
  for (const int signal : {SIGUSR2, SIGIO}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(send_from_another_process(signal, Forgery::kKill), 0);
    EXPECT_EQ(send_from_another_process(signal, Forgery::kQueuedAsRoot), 0);
    EXPECT_EQ(send_from_another_process(signal, Forgery::kKernelCode), EPERM);
  }
  EXPECT_EQ(gpio.event_reads(), 0) << "no forged SIGUSR2 reads the event word";
  int32_t media = -1;
  API_USB_GetMediaState(&media);
  EXPECT_EQ(media, 0) << "no forged SIGIO re-checks the devices";
  EXPECT_EQ(g_journal.count.load(), 0);

  // The driver's own signals, raised by the board from another thread, do act.
  std::thread driver([this] {
    gpio.raise_event(0x00);
    gpio.raise_device_change();
  });
  driver.join();
  ASSERT_TRUE(g_journal.wait_for(2, 5s)) << g_journal.text();
  EXPECT_EQ(cable(), 1);
  API_USB_GetMediaState(&media);
  EXPECT_EQ(media, 1);
}

// The driver signals until its descriptor is closed: an event racing the shut-down must still
// find the handlers, or the default action of SIGIO ends the process.
TEST_F(Signals, ADriverSignalDuringTheCloseFindsTheHandlersInPlace) {
  gpio.signal_at_close(SIGIO);
  EXPECT_EQ(API_Signal_Cleanup(), API_ERR_NO_ERROR);
  EXPECT_EQ(gpio.open_descriptors(), 0);
  EXPECT_FALSE(gpio.raise_device_change()) << "a closed driver signals no more";
}

}  // namespace
