// What the API's signal handlers dispatch to, each in its own module. Everything here runs in
// signal context: it reads and writes atomics, tests presence with stat through the seam and
// calls the user's callbacks; it takes no lock, allocates nothing and prints nothing.
#pragma once

// GPIO event word bit 0x01: the PPS pulse.
namespace orv::pps {
void dispatch(void* context);
}  // namespace orv::pps

namespace orv::usb {
// GPIO event word bits 0x02 (connected) and 0x04 (disconnected).
void cable_changed(bool connected);
// Device change (SIGIO), first: the USB stick.
void check_media();
}  // namespace orv::usb

// Device change (SIGIO), second: the Ethernet link.
namespace orv::eth {
void check_link();
}  // namespace orv::eth

// Device change (SIGIO), third: the USB serial lines.
namespace orv::serialusb {
void check_lines();
}  // namespace orv::serialusb
