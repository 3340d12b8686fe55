/*
 * Reads the two pushbuttons through ioctl requests on one device descriptor, and two stored key
 * flags from NOR. Init opens the device and Cleanup closes it. Button reads fail with the open
 * error until Init succeeds. The stored flags are read from NOR on the first request and cleared
 * there, then served from memory afterwards.
 */
#include <fcntl.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "board/nor_layout.h"
#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_mmi.h"
#include "orv/api_nor.h"
#include "platform/sys.h"

namespace orv::mmi {
namespace {

constexpr const char* kPushbuttonDevice = "/dev/pushbuttons";
// Indexed by button number, so only 0 and 1 are accepted; any other number is rejected before the
// ioctl.
constexpr std::array<unsigned long, 2> kButtonStateRequests = {0x8004FF01UL, 0x8004FF02UL};
constexpr int32_t kStoredFlagCount = 2;

struct MmiState {
  core::DescriptorSlot fd;  // read by any caller's thread
  // The flags are one-shot, cleared in NOR at their first reading: two first callers must not
  // both read and clear them. Guarded by `stored_flags_lock`, a module lock taken before the
  // NOR lock.
  std::mutex stored_flags_lock;
  // A copy of the NOR bytes taken at the first successful read and clear; it is meaningful only
  // once stored_flags_read is true.
  std::array<std::uint8_t, kStoredFlagCount> stored_flags{};
  bool stored_flags_read = false;
};
MmiState g_mmi;

}  // namespace
}  // namespace orv::mmi

namespace mmi = orv::mmi;
namespace core = orv::core;

int32_t API_MMI_Init(void) {
  const int fd = orv::sys::open(mmi::kPushbuttonDevice, O_RDONLY);
  core::replace_descriptor(mmi::g_mmi.fd, fd);
  return fd >= 0 ? API_ERR_NO_ERROR : API_ERR_PUSHBUTTON_INIT;
}

int32_t API_MMI_Cleanup(void) {
  if (core::close_descriptor(mmi::g_mmi.fd) == core::Closed::kCloseFailed) {
    return API_ERR_PUSHBUTTON_CLEANUP;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_MMI_GetButtonState(int32_t button, int32_t* state) {
  if (state == nullptr) return API_ERR_INVALID_PARAMETERS;
  const int fd = mmi::g_mmi.fd.load();
  if (fd == core::kNotOpen) return API_ERR_PUSHBUTTON_OPEN;
  // Checked after the descriptor, so a bad index on a closed device reports the open error.
  if (button < 0 || button >= static_cast<int32_t>(mmi::kButtonStateRequests.size())) {
    return API_ERR_INVALID_PARAMETERS;
  }
  int32_t value = 0;
  if (orv::sys::ioctl(fd, mmi::kButtonStateRequests[static_cast<size_t>(button)], &value) < 0) {
    return API_ERR_PUSHBUTTON_IOCTL;
  }
  *state = value;
  return API_ERR_NO_ERROR;
}

int32_t API_MMI_GetButton0State(int32_t* state) { return API_MMI_GetButtonState(0, state); }
int32_t API_MMI_GetButton1State(int32_t* state) { return API_MMI_GetButtonState(1, state); }

int32_t API_MMI_GetStoredFlag(int32_t index, int32_t* flag) {
  if (flag == nullptr || index < 0 || index >= mmi::kStoredFlagCount) {
    return API_ERR_INVALID_PARAMETERS;
  }
  auto& state = mmi::g_mmi;
  const std::lock_guard<std::mutex> lock(state.stored_flags_lock);
  if (!state.stored_flags_read) {
    // The flags are one-shot: read once per process and cleared in NOR at that reading.
    int32_t count = 0;
    // A failed read leaves stored_flags_read false, so the next call tries the read again.
    if (API_NOR_Read(orv::nor::kStoredKeyFlagsAddress, state.stored_flags.data(),
                     mmi::kStoredFlagCount, &count) != API_ERR_NO_ERROR) {
      return API_ERR_READING_NOR;
    }
    const std::array<std::uint8_t, mmi::kStoredFlagCount> cleared{};
    // If this write fails, the flags just read stay in memory but are not marked read, so a later
    // call reads NOR again and may see the same flags.
    if (API_NOR_Write(orv::nor::kStoredKeyFlagsAddress, cleared.data(), mmi::kStoredFlagCount,
                      &count) != API_ERR_NO_ERROR) {
      return API_ERR_NOR_WRITE;
    }
    state.stored_flags_read = true;
  }
  *flag = state.stored_flags[static_cast<size_t>(index)] != 0 ? 1 : 0;
  return API_ERR_NO_ERROR;
}

int32_t API_MMI_GetStoredFlag0(int32_t* flag) { return API_MMI_GetStoredFlag(0, flag); }
int32_t API_MMI_GetStoredFlag1(int32_t* flag) { return API_MMI_GetStoredFlag(1, flag); }
