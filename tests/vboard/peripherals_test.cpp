// The wiring between the board's peripherals, as the API and the loader see it through the seam.
#include "vboard/peripherals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/sys.h"
#include "vboard/board.h"
#include "vboard/core_devices.h"

namespace {

namespace sys = orv::sys;

bool present(const char* path) {
  struct stat st {};
  return sys::stat(path, &st) == 0;
}

// The API takes the controller's lines as there once the first two are; the loader then opens
// the fifth. A look while the lines come up must never find the first two without the last,
// its device node included.
TEST(PeripheralLines, TheFirstLinesAreNeverThereWithoutTheLast) {
  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::Peripherals peripherals(board);
  // The look runs only while the lines come up and stay up: going down, a look may see them
  // half gone, as it should. `looking` says which; `looks` counts the looks, `idle` the times
  // the looking thread found it was not to look.
  std::atomic<bool> looking{false};
  std::atomic<bool> done{false};
  std::atomic<int> looks{0};
  std::atomic<int> idle{0};
  std::atomic<int> half_there{0};
  std::thread api([&] {
    while (!done.load()) {
      if (!looking.load()) {
        ++idle;
        std::this_thread::yield();
        continue;
      }
      if (present("/sys/class/tty/ttyUSB0") && present("/sys/class/tty/ttyUSB1") &&
          !(present("/sys/class/tty/ttyUSB4") && core.ports[10]->available())) {
        ++half_there;
      }
      ++looks;
    }
  });
  for (int round = 0; round < 2000; ++round) {
    const int before = looks.load();
    looking.store(true);
    peripherals.set_usb_serial_present(true, false);
    while (looks.load() < before + 2) std::this_thread::yield();
    looking.store(false);
    const int idle_before = idle.load();
    while (idle.load() == idle_before) std::this_thread::yield();  // no look under way
    peripherals.set_usb_serial_present(false, false);
  }
  done.store(true);
  api.join();
  EXPECT_EQ(half_there.load(), 0);
}

}  // namespace
