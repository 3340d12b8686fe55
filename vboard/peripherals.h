// The board's peripherals on a virtual board: the extender, GPIO, pushbutton and watchdog
// drivers, the presence of the USB serial lines, the USB stick and the Ethernet link, the USB
// gadget and the data-mount scripts; and the wiring between them that the loader relies on:
// powering the ECP (port A pin 5 of the extender) starts USB enumeration (SIGIO while the lines
// are still missing) and brings the controller's USB serial lines up a moment later, followed by
// SIGIO; powering it off removes them, followed by SIGIO. The GPIO driver raises every SIGIO,
// so only while the process holds "/dev/gpio" open.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "vboard/board.h"
#include "vboard/extender_model.h"
#include "vboard/gpio_model.h"
#include "vboard/mount_scripts.h"
#include "vboard/pushbuttons_model.h"
#include "vboard/usb_gadget.h"
#include "vboard/watchdog_model.h"

namespace vboard {

struct PeripheralOptions {
  std::chrono::milliseconds usb_serial_delay{300};  // board time from ECP power to the lines
  bool usb_serial_follows_ecp = true;               // false: the lines never come up
  bool usb_serial_present = false;                  // already there at start
};

class Peripherals {
 public:
  static constexpr int kUsbSerialLines = 5;

  explicit Peripherals(Board& board, PeripheralOptions options = {});

  ExtenderModel& extender() { return extender_; }
  GpioModel& gpio() { return gpio_; }
  PushbuttonsModel& pushbuttons() { return pushbuttons_; }
  WatchdogModel& watchdog() { return watchdog_; }
  UsbGadget& gadget() { return gadget_; }
  MountScripts& mount_scripts() { return mount_scripts_; }

  // The sysfs entries "/sys/class/tty/ttyUSB0".."4" and, when the board has them, the lines
  // "/dev/ttyUSB0".."4". With `notify` the change is followed by SIGIO from the driver.
  void set_usb_serial_present(bool present, bool notify);
  // Only the first `count` lines (a controller that brings up fewer ports).
  void set_usb_serial_lines_present(int count, bool notify);
  bool usb_serial_present() const;

  // The USB stick ("/dev/sda1") and the Ethernet link ("/var/netlink"), each change with SIGIO.
  void set_usb_media(bool present);
  void set_ethernet_link(bool up);

  // What happened on the board's power and USB lines, in order, with the real time of each.
  struct Event {
    enum Kind { kEcpOn, kEcpOff, kUsbSerialUp, kUsbSerialDown } kind;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Event> events() const;
  int ecp_power_ons() const;

 private:
  void on_ecp_power(bool powered);

  Board& board_;
  PeripheralOptions options_;
  ExtenderModel& extender_;
  GpioModel& gpio_;
  PushbuttonsModel& pushbuttons_;
  WatchdogModel& watchdog_;
  UsbGadget gadget_;
  MountScripts mount_scripts_;
  void record(Event::Kind kind);
  mutable std::mutex events_mutex_;
  std::vector<Event> events_;
};

}  // namespace vboard
