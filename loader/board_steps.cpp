#include "loader/board_steps.h"

#include "loader/loader_log.h"
#include "loader/loader_sleep.h"
#include "orv/api_core.h"
#include "orv/api_errors.h"
#include "orv/api_extender.h"
#include "orv/api_signal.h"
#include "orv/api_usb.h"

namespace orv::loader {

namespace {

constexpr int kUsbSerialReadings = 70;
constexpr std::uint32_t kUsbSerialPollMs = 100;
constexpr int32_t kUsbSerialAvailable = 1;
constexpr int32_t kUhfSerialModeForLoading = 0;

}  // namespace

std::int32_t prepare_board() {
  // The API reports its own start-up failures; the run goes on whatever it returns.
  API_Initialize(API_LOADER_MODULES);
  loader_log(1, "POWER ECP ON - begin ... ");

  const std::int32_t power = API_Extender_SetGPIO(EXTENDER_PORT_A, EXTENDER_ECP_POWER_PIN, 1);
  if (power != API_ERR_NO_ERROR) {
    char text[API_ERROR_TEXT_SIZE];
    API_GetErrorText(power, text);
    loader_log(1, "Power On ECP error - %s\n", text);
    release_board();
    return -1;
  }

  // The controller's USB serial port comes up a moment after its power. The state starts as
  // "available" before any look at the lines, and a device-change signal may come late or not
  // at all: each reading takes a fresh look at the lines first.
  for (int reading = 0; reading < kUsbSerialReadings; ++reading) {
    API_SERIALUSB_Init(nullptr);
    std::int32_t state = 0;
    API_SERIALUSB_GetState(&state);
    if (state == kUsbSerialAvailable) {
      loader_log(1, "end\n");
      return 0;
    }
    ZADAZEzuvo(kUsbSerialPollMs);
  }
  loader_log(1, "USBserial state Not Available\n");
  release_board();
  return -1;
}

void release_board() { API_Cleanup(); }

void port_opening_board_step() {
  // The controller's line shares the external-UHF serial path: select mode 0 for loading. A
  // missing GPIO driver or NOR device does not stop the opening.
  API_UHF_SetSerialMode(kUhfSerialModeForLoading);
}

}  // namespace orv::loader
