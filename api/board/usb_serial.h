// The five-port controller flag, set by start-up when the fifth USB serial line is present.
#pragma once

namespace orv::serialusb {

void set_five_port_serial();
bool five_port_serial();

}  // namespace orv::serialusb
