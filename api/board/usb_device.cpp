#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "board/device_events.h"
#include "board/nor_layout.h"
#include "board/presence.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "orv/api_usb.h"
#include "platform/sys.h"

namespace orv::usb {
namespace {

constexpr const char* kMediaPath = "/dev/sda1";
constexpr std::array<const char*, 3> kLoadCommands = {
    nullptr,  // USB_Mode_None unloads instead
    "insmod /lib/modules/2.6.19/kernel/drivers/usb/gadget/g_serial.ko",
    "insmod /lib/modules/2.6.19/kernel/drivers/usb/gadget/g_storage.ko"};
constexpr std::array<const char*, 2> kUnloadCommands = {"rmmod g_serial", "rmmod g_storage"};
constexpr uint32_t kMaxMode = 2;

// The media and cable states are written by the signal handlers and read by any thread.
struct UsbState {
  // Switched under `switching` (a module lock, taken before the NOR lock) and read by any
  // thread.
  std::atomic<int32_t> mode{USB_Mode_None};
  std::mutex switching;
  std::atomic<int32_t> media{0};
  std::atomic<int32_t> cable{0};
  std::atomic<UsbCallback> callback{nullptr};
};
UsbState g_usb;

}  // namespace

void check_media() {
  int32_t presence = 0;
  if (!board::presence_changed(g_usb.media, kMediaPath, presence)) return;
  if (UsbCallback cb = g_usb.callback.load()) cb(presence);
}

void cable_changed(bool connected) {
  g_usb.cable.store(connected ? 1 : 0);
  // The argument carries no cable information; the callback reads API_USB_GetCableState.
  if (UsbCallback cb = g_usb.callback.load()) cb(0);
}

}  // namespace orv::usb

namespace usb = orv::usb;

int32_t API_USB_Init(UsbCallback callback) {
  if (callback != nullptr) usb::g_usb.callback.store(callback);
  if (orv::board::presence_code(usb::kMediaPath) == 0) {
    usb::g_usb.media.store(1);
    if (UsbCallback cb = usb::g_usb.callback.load()) cb(0);
  }
  return API_ERR_NO_ERROR;
}

int32_t API_USB_Initialize(void) { return API_ERR_NO_ERROR; }

int32_t API_USB_Cleanup(void) { return API_ERR_NO_ERROR; }

int32_t API_USB_SetMode(uint32_t mode) {
  if (mode > usb::kMaxMode) return API_ERR_USB_INVALID_MODE;
  auto& state = usb::g_usb;
  const std::lock_guard<std::mutex> lock(state.switching);
  const int32_t current = state.mode.load();
  const auto wanted = static_cast<int32_t>(mode);
  // One gadget at a time: switching from one to the other must go through USB_Mode_None, and
  // asking for the other while one is loaded changes nothing, so it is refused.
  if (current != USB_Mode_None && wanted != USB_Mode_None && wanted != current) {
    return API_ERR_USB_MODE_NOT_NONE;
  }
  if (current == USB_Mode_None || wanted == USB_Mode_None) {
    state.mode.store(wanted);
    if (wanted == USB_Mode_None) {
      for (const char* command : usb::kUnloadCommands) orv::sys::system(command);
    } else {
      orv::sys::system(usb::kLoadCommands[mode]);
    }
  }
  char digit[12];
  std::snprintf(digit, sizeof digit, "%d", static_cast<int>(state.mode.load()));
  int32_t written = 0;
  return API_NOR_Write(orv::nor::kUsbModeAddress, digit, 1, &written);
}

int32_t API_USB_GetMode(int32_t* mode) {
  if (mode == nullptr) return API_ERR_INVALID_PARAMETERS;
  *mode = usb::g_usb.mode.load();
  return API_ERR_NO_ERROR;
}

int32_t API_USB_GetMediaState(int32_t* state) {
  if (state == nullptr) return API_ERR_INVALID_PARAMETERS;
  *state = usb::g_usb.media.load();
  return API_ERR_NO_ERROR;
}

int32_t API_USB_GetCableState(int32_t* state) {
  if (state == nullptr) return API_ERR_INVALID_PARAMETERS;
  *state = usb::g_usb.cable.load();
  return API_ERR_NO_ERROR;
}
