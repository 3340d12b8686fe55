#include <atomic>

#include "board/device_events.h"
#include "orv/api_errors.h"
#include "orv/api_pps.h"

namespace orv::board {
namespace {

// Read in signal context: an atomic pointer, no lock.
std::atomic<PpsCallback> g_pps_callback{nullptr};

}  // namespace

void pps_dispatch(void* context) {
  if (PpsCallback callback = g_pps_callback.load()) callback(context);
}

}  // namespace orv::board

int32_t API_PPS_SetCallback(PpsCallback callback) {
  if (callback == nullptr) return API_ERR_PPS_NULL_CALLBACK;
  orv::board::g_pps_callback.store(callback);
  return API_ERR_NO_ERROR;
}
