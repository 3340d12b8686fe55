// The Bluetooth module's start-up and shut-down: the port, the ring, the task and the module's
// set-up.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth/bluetooth_task.h"
#include "bluetooth/commands.h"
#include "core/task.h"
#include "core/uart_ports.h"
#include "orv/api_bluetooth.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

namespace orv::bluetooth {

namespace {

constexpr std::int32_t kAnswerSeconds = 10;

BluetoothState g_bluetooth;

// Raw bytes both ways, hardware flow control, and a read that returns as soon as one byte is
// there (VMIN 1, VTIME 0): the task learns of every burst at once.
void configure_line(int fd) {
  termios settings{};
  sys::tcgetattr(fd, &settings);
  settings.c_iflag = IGNBRK;
  settings.c_oflag = 0;
  settings.c_cflag |= CRTSCTS | CLOCAL | CREAD;
  settings.c_lflag = NOFLSH;
  for (cc_t& c : settings.c_cc) c = 0;
  settings.c_cc[VTIME] = 0;
  settings.c_cc[VMIN] = 1;
  sys::tcsetattr(fd, TCSANOW, &settings);
  sys::tcflush(fd, TCIOFLUSH);
}

void release_ring() {
  DataRing& ring = g_bluetooth.ring;
  std::unique_lock<std::mutex> lock(ring.mutex);
  ring.closing = true;
  ring.changed.notify_all();
  // A reader released by `closing` leaves before the storage goes.
  ring.changed.wait(lock, [&] { return ring.readers == 0; });
  ring.release();
}

void reset_link_flags() {
  LinkFlags& link = g_bluetooth.link;
  link.connected.store(0);
  link.data_ending.store(0);
  link.escape_pending.store(0);
  link.escaped.store(0);
  link.reselect_pending.store(0);
  link.paused.store(0);
}

// Undoes a start-up that failed before the task ran.
std::int32_t abandon_start(std::int32_t result) {
  core::close_descriptor(g_bluetooth.wake);
  API_UART_Close(kPort);
  release_ring();
  return result;
}

// The module's set-up, once more after a reset through the PMU, then the profile.
std::int32_t set_up_module() {
  if (setup_module() != API_ERR_NO_ERROR) {
    g_bluetooth.answer.clear();  // only what the module says after the reset counts
    reset_module_via_pmu();      // its failure shows as a module that does not come back
    if (wait_for_answer("READY.", kAnswerSeconds) != API_ERR_NO_ERROR) {
      return API_ERR_BT_NOT_READY;
    }
    if (const std::int32_t rc = setup_module(); rc != API_ERR_NO_ERROR) return rc;
  }
  forget_link();
  return API_Bluetooth_SetProfile(1);
}

std::int32_t start_task() {
  BluetoothState& s = g_bluetooth;
  {
    std::lock_guard<std::mutex> lock(s.ring.mutex);
    if (!s.ring.allocate()) return API_ERR_ALLOCATION;
    s.ring.closing = false;
    s.ring.task_waits = false;
  }
  s.answer.clear();
  reset_link_flags();
  if (API_UART_Open(kPort, O_RDWR | O_NOCTTY) != API_ERR_NO_ERROR) {
    return abandon_start(API_ERR_BT_OPEN);
  }
  configure_line(core::uart_descriptor(kPort));
  if (API_UART_SetBaudrate(kPort, B115200) != API_ERR_NO_ERROR) {
    return abandon_start(API_ERR_UART_SET_BAUDRATE);
  }
  core::replace_descriptor(s.wake, ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!core::is_open(s.wake)) return abandon_start(API_ERR_BT_SEMAPHORE_CREATE);
  s.stopping.store(false);
  TaskStart start;
  if (core::create_task(nullptr, bluetooth_task, &start, &s.task) != 0) {
    return abandon_start(API_ERR_BT_TASK_CREATE);
  }
  s.task_running = true;
  start.wait();
  std::puts(core::set_fifo_priority(s.task, kTaskPriority)
                ? "Priority of bt task set to 20 and policy FIFO"
                : "Can't change priority of bt task");
  return API_ERR_NO_ERROR;
}

}  // namespace

BluetoothState& state() { return g_bluetooth; }

void wake_task() {
  const int fd = g_bluetooth.wake.load();
  if (fd == core::kNotOpen) return;
  const std::uint64_t one = 1;
  const ssize_t ignored = ::write(fd, &one, sizeof one);
  (void)ignored;
}

}  // namespace orv::bluetooth

namespace bluetooth = orv::bluetooth;

int32_t API_Bluetooth_init(void) {
  bluetooth::BluetoothState& s = bluetooth::state();
  std::lock_guard<std::mutex> lifecycle(s.lifecycle);
  // Started already: one task and one port; only the module is set up again.
  if (!s.task_running) {
    if (const int32_t rc = bluetooth::start_task(); rc != API_ERR_NO_ERROR) return rc;
  }
  return bluetooth::set_up_module();
}

int32_t API_Bluetooth_Cleanup(void) {
  bluetooth::BluetoothState& s = bluetooth::state();
  std::lock_guard<std::mutex> lifecycle(s.lifecycle);
  if (s.task_running) {
    s.stopping.store(true);
    bluetooth::wake_task();
    pthread_join(s.task, nullptr);
    s.task_running = false;
  }
  bluetooth::release_ring();
  API_UART_Close(bluetooth::kPort);
  orv::core::close_descriptor(s.wake);
  bluetooth::reset_link_flags();
  {
    // The settings read from the module are forgotten: a later start-up reads them again.
    std::lock_guard<std::mutex> command(s.command_lock);
    s.settings = bluetooth::Settings{};
  }
  s.answer.clear();
  return API_ERR_NO_ERROR;
}
