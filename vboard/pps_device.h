// The PPS device ("/dev/pps"): the API only opens it at start-up and closes it at shut-down, so
// the model is a node that is there or not (Board::set_device_missing) and counts its opens
// (Board::open_count).
#pragma once

#include "vboard/device_model.h"

namespace vboard {

class PpsDevice : public DeviceModel {};

}  // namespace vboard
