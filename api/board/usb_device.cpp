#include <array>
#include <atomic>
#include <cstdio>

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
  int32_t mode = USB_Mode_None;  // application threads only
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
  // One gadget at a time: switching between the two goes through USB_Mode_None.
  if (state.mode == USB_Mode_None || mode == static_cast<uint32_t>(USB_Mode_None)) {
    state.mode = static_cast<int32_t>(mode);
    if (mode == static_cast<uint32_t>(USB_Mode_None)) {
      for (const char* command : usb::kUnloadCommands) orv::sys::system(command);
    } else {
      orv::sys::system(usb::kLoadCommands[mode]);
    }
  }
  char digit[12];
  std::snprintf(digit, sizeof digit, "%d", static_cast<int>(state.mode));
  int32_t written = 0;
  return API_NOR_Write(orv::nor::kUsbModeAddress, digit, 1, &written);
}

int32_t API_USB_GetMode(int32_t* mode) {
  if (mode == nullptr) return API_ERR_INVALID_PARAMETERS;
  *mode = usb::g_usb.mode;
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
