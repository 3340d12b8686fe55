/*
 * Reads and sets the UHF serial mode with ioctl requests on the GPIO descriptor that the signal
 * module opens and owns, and a successful set is also stored in NOR as one ASCII digit. While that
 * descriptor is not open, before API_Signal_Initialize succeeds or after API_Signal_Cleanup, both
 * calls return API_ERR_UHF_IOCTL.
 */
#include <cstdint>

#include "board/gpio_driver.h"
#include "board/nor_layout.h"
#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "orv/api_signal.h"
#include "platform/sys.h"

namespace orv::uhf {
namespace {

constexpr unsigned long kSetSerialMode = 0x4004FF15UL;  // the mode passed by value
constexpr unsigned long kGetSerialMode = 0x8004FF16UL;

}  // namespace
}  // namespace orv::uhf

namespace uhf = orv::uhf;

int32_t API_UHF_GetSerialMode(int32_t* mode) {
  if (mode == nullptr) return API_ERR_INVALID_PARAMETERS;
  const int fd = orv::signals::gpio_descriptor();
  if (fd == orv::core::kNotOpen || orv::sys::ioctl(fd, uhf::kGetSerialMode, mode) < 0)
    return API_ERR_UHF_IOCTL;
  return API_ERR_NO_ERROR;
}

int32_t API_UHF_SetSerialMode(int32_t mode) {
  // Only 0 and 1 pass, so '0' + mode below is always the single digit '0' or '1'.
  if (mode != 0 && mode != 1) return API_ERR_UHF_INVALID_SERIAL_MODE;
  const int fd = orv::signals::gpio_descriptor();
  // The driver takes the mode itself as the request's argument, not a pointer to it.
  void* argument = reinterpret_cast<void*>(
      static_cast<std::uintptr_t>(mode));  // NOLINT(performance-no-int-to-ptr)
  if (fd == orv::core::kNotOpen || orv::sys::ioctl(fd, uhf::kSetSerialMode, argument) < 0) {
    return API_ERR_UHF_IOCTL;
  }
  // The NOR write happens only after the driver accepted the mode, and its result becomes the
  // function's result, so a NOR error is reported even though the driver has already switched.
  const char digit = static_cast<char>('0' + mode);
  int32_t written = 0;
  return API_NOR_Write(orv::nor::kUhfSerialModeAddress, &digit, 1, &written);
}
