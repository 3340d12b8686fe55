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

// Only the kernel drivers drive the board's events. A signal's code says where it came from:
// a positive one is the kernel's own, which no other process can queue, whatever uid it puts
// in the information (a process may claim uid 0 in a queued signal, and root's kill() carries
// it); the uid then says it is the driver's.
bool from_driver(const siginfo_t* info) {
  return info != nullptr && info->si_code > 0 && info->si_uid == 0;
}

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
  dispatch_gpio_events(static_cast<std::uint32_t>(word), context);
}

// SIGIO. Signal context, as above.
void on_device_change(int, siginfo_t* info, void*) {
  if (!from_driver(info)) return;
  ErrnoKeeper keep_errno;
  usb::check_media();
  eth::check_link();
  serialusb::check_lines();
}

// Installs `handler`; the action it replaces goes to `previous` when given.
void install(int signal_number, void (*handler)(int, siginfo_t*, void*),
             struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the API's waits resume by themselves
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, previous);
}

void restore_default(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void dispatch_gpio_events(std::uint32_t bits, void* context) {
  if (bits & kPpsPulse) pps::dispatch(context);
  if (bits & kCableConnected) usb::cable_changed(true);
  if (bits & kCableDisconnected) usb::cable_changed(false);
  if (bits & kPmuInterrupt) pm::pm_signal_event();
}

int gpio_descriptor() { return g_signals.gpio.load(); }

void close_gpio_descriptor() { core::close_descriptor(g_signals.gpio); }

}  // namespace orv::signals

namespace signals = orv::signals;

// The driver signals the process from the moment it holds the descriptor until it closes it,
// and both signals would end the process by default: the handlers are in place before the
// open and stay until after the close.
int32_t API_Signal_Initialize(void) {
  signals::install(SIGUSR2, signals::on_gpio_event);
  struct sigaction previous_sigio {};
  signals::install(SIGIO, signals::on_device_change, &previous_sigio);
  const int fd = orv::sys::open(signals::kGpioDevice, O_RDWR);
  if (fd < 0) {
    sigaction(SIGIO, &previous_sigio, nullptr);  // no driver: SIGIO stays the application's
    return API_ERR_OPEN_FILE;
  }
  orv::core::replace_descriptor(signals::g_signals.gpio, fd);
  return API_ERR_NO_ERROR;
}

int32_t API_Signal_Cleanup(void) {
  signals::close_gpio_descriptor();
  signals::restore_default(SIGUSR2);
  signals::restore_default(SIGIO);
  return API_ERR_NO_ERROR;
}
