#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "board/device_events.h"
#include "board/gpio_driver.h"
#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_signal.h"
#include "platform/sys.h"
#include "pm/pm_events.h"

namespace orv::signals {
namespace {

constexpr const char* kGpioDevice = "/dev/gpio";
constexpr unsigned long kReadEventWord = 0x8004FF19UL;

// The event word's bits, handled in this order.
constexpr std::uint32_t kPpsPulse = 0x01;
constexpr std::uint32_t kCableConnected = 0x02;
constexpr std::uint32_t kCableDisconnected = 0x04;
constexpr std::uint32_t kPmuInterrupt = 0x40;

// Read by the handlers, hence a descriptor slot (atomic).
struct SignalState {
  core::DescriptorSlot gpio;
};
SignalState g_signals;

// Only the kernel drivers (and root) may drive the board's events.
bool from_driver(const siginfo_t* info) { return info != nullptr && info->si_uid == 0; }

// Keeps the interrupted code's errno: the handlers make system calls through the seam.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

// SIGUSR2. Signal context: atomics, the event word's request and the callbacks only.
void on_gpio_event(int, siginfo_t* info, void* context) {
  if (!from_driver(info)) return;
  ErrnoKeeper keep_errno;
  const int fd = g_signals.gpio.load();
  std::int32_t word = 0;
  if (fd == core::kNotOpen || sys::ioctl(fd, kReadEventWord, &word) < 0) return;
  const auto bits = static_cast<std::uint32_t>(word);
  if (bits & kPpsPulse) pps::dispatch(context);
  if (bits & kCableConnected) usb::cable_changed(true);
  if (bits & kCableDisconnected) usb::cable_changed(false);
  if (bits & kPmuInterrupt) pm::pm_signal_event();
}

// SIGIO. Signal context, as above.
void on_device_change(int, siginfo_t* info, void*) {
  if (!from_driver(info)) return;
  ErrnoKeeper keep_errno;
  usb::check_media();
  eth::check_link();
  serialusb::check_lines();
}

void install(int signal_number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the API's waits resume by themselves
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void restore_default(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

int gpio_descriptor() { return g_signals.gpio.load(); }

void close_gpio_descriptor() { core::close_descriptor(g_signals.gpio); }

}  // namespace orv::signals

namespace signals = orv::signals;

int32_t API_Signal_Initialize(void) {
  signals::install(SIGUSR2, signals::on_gpio_event);
  const int fd = orv::sys::open(signals::kGpioDevice, O_RDWR);
  if (fd < 0) return API_ERR_OPEN_FILE;
  orv::core::replace_descriptor(signals::g_signals.gpio, fd);
  signals::install(SIGIO, signals::on_device_change);
  return API_ERR_NO_ERROR;
}

int32_t API_Signal_Cleanup(void) {
  signals::restore_default(SIGUSR2);
  signals::restore_default(SIGIO);
  signals::close_gpio_descriptor();
  return API_ERR_NO_ERROR;
}
