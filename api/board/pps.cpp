#include <atomic>

#include "board/device_events.h"
#include "orv/api_errors.h"
#include "orv/api_pps.h"

namespace orv::pps {
namespace {

// Read in signal context: an atomic pointer, no lock.
struct PpsState {
  std::atomic<PpsCallback> callback{nullptr};
};
PpsState g_pps;

}  // namespace

void dispatch(void* context) {
  if (PpsCallback callback = g_pps.callback.load()) callback(context);
}

}  // namespace orv::pps

int32_t API_PPS_SetCallback(PpsCallback callback) {
  if (callback == nullptr) return API_ERR_PPS_NULL_CALLBACK;
  orv::pps::g_pps.callback.store(callback);
  return API_ERR_NO_ERROR;
}
