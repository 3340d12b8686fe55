/*
 * Builds the board's peripherals. It registers the four driver models as devices and creates
 * presence entries for the USB serial sysfs entries, the USB stick and the Ethernet link. It then
 * wires the extender's ECP power changes to the USB serial lines. Presence changes go through the
 * board and are announced by the GPIO model's device-change raise. Power and serial up or down
 * transitions are logged with steady-clock times under their own mutex.
 */
#include "vboard/peripherals.h"

#include <sys/stat.h>

#include <string>

namespace vboard {

namespace {

constexpr const char* kUsbMedia = "/dev/sda1";
constexpr const char* kEthernetLink = "/var/netlink";

std::string sysfs_entry(int n) { return "/sys/class/tty/ttyUSB" + std::to_string(n); }
std::string device_line(int n) { return "/dev/ttyUSB" + std::to_string(n); }

}  // namespace

Peripherals::Peripherals(Board& board, PeripheralOptions options)
    : board_(board),
      options_(options),
      extender_(board.add_device<ExtenderModel>("/dev/extender")),
      gpio_(board.add_device<GpioModel>("/dev/gpio")),
      pushbuttons_(board.add_device<PushbuttonsModel>("/dev/pushbuttons")),
      watchdog_(board.add_device<WatchdogModel>("/dev/watchdog")),
      gadget_(board),
      mount_scripts_(board) {
  for (int n = 0; n < kUsbSerialLines; ++n) board_.add_presence(sysfs_entry(n), S_IFDIR, false);
  board_.add_presence(kUsbMedia, S_IFBLK, false);
  board_.add_presence(kEthernetLink, S_IFREG, false);
  // Brings the lines up at start when the options say so, with notify false so that construction
  // raises no device change.
  set_usb_serial_present(options_.usb_serial_present, false);
  // Subscribed last, after every presence entry exists.
  extender_.on_ecp_power([this](bool powered) { on_ecp_power(powered); });
}

void Peripherals::record(Event::Kind kind) {
  std::lock_guard<std::mutex> lock(events_mutex_);
  events_.push_back({kind, std::chrono::steady_clock::now()});
}

std::vector<Peripherals::Event> Peripherals::events() const {
  std::lock_guard<std::mutex> lock(events_mutex_);
  return events_;
}

int Peripherals::ecp_power_ons() const {
  int count = 0;
  // Counts over the copy that events() returns, so the lock is not held while counting.
  for (const Event& e : events()) count += e.kind == Event::kEcpOn ? 1 : 0;
  return count;
}

void Peripherals::set_usb_serial_lines_present(int count, bool notify) {
  const bool was_present = usb_serial_present();
  // A look at the lines between two of these steps must never find the first ones without the
  // last: lines come up last first (each device node before its entry) and go first first.
  for (int i = 0; i < kUsbSerialLines; ++i) {
    const int n = i;                        // going: 0 first
    const int m = kUsbSerialLines - 1 - i;  // coming: 4 first
    if (n >= count) {
      board_.set_present(sysfs_entry(n), false);
      // serial_line returns null when the board has no such line; the sysfs presence changes
      // regardless.
      if (SerialLine* line = board_.serial_line(device_line(n))) line->set_available(false);
    }
    if (m < count) {
      if (SerialLine* line = board_.serial_line(device_line(m))) line->set_available(true);
      board_.set_present(sysfs_entry(m), true);
    }
  }
  const bool now_present = usb_serial_present();
  // Only changes in the all-five-present state are logged: going from 0 to 3 lines logs nothing,
  // and going from 5 to 3 logs kUsbSerialDown.
  if (now_present != was_present) record(now_present ? Event::kUsbSerialUp : Event::kUsbSerialDown);
  // Raised whenever notify is set, even if no line changed.
  if (notify) gpio_.raise_device_change();
}

void Peripherals::set_usb_serial_present(bool present, bool notify) {
  set_usb_serial_lines_present(present ? kUsbSerialLines : 0, notify);
}

bool Peripherals::usb_serial_present() const {
  for (int n = 0; n < kUsbSerialLines; ++n) {
    if (!board_.present(sysfs_entry(n))) return false;
  }
  return true;
}

void Peripherals::set_usb_media(bool present) {
  board_.set_present(kUsbMedia, present);
  gpio_.raise_device_change();
}

void Peripherals::set_ethernet_link(bool up) {
  board_.set_present(kEthernetLink, up);
  gpio_.raise_device_change();
}

void Peripherals::on_ecp_power(bool powered) {
  record(powered ? Event::kEcpOn : Event::kEcpOff);
  if (!powered) {
    // Power-off removes every line at once and raises a device change.
    set_usb_serial_present(false, true);
    return;
  }
  // The controller attaching to the bus is a device change of its own, seen before its serial
  // ports are registered.
  gpio_.raise_device_change();
  // Nothing is scheduled when the lines are set not to follow the ECP or are already all up.
  if (!options_.usb_serial_follows_ecp || usb_serial_present()) return;
  board_.time().after(options_.usb_serial_delay, [this] {
    // Checked again when the board timer fires: if the ECP lost power during the delay, the lines
    // stay down.
    if (extender_.ecp_powered()) set_usb_serial_present(true, true);
  });
}

}  // namespace vboard
