/*
 * Reports the Ethernet link as the presence of a file. Init records the callback and, when the
 * file exists, marks the link up and calls back with 0. check_link re-tests the file and calls
 * back with the presence code only when the recorded state changes. GetState returns the recorded
 * 1 or 0.
 */
#include <atomic>

#include "board/device_events.h"
#include "board/presence.h"
#include "orv/api_errors.h"
#include "orv/api_eth.h"

namespace orv::eth {
namespace {

constexpr const char* kLinkFile = "/var/netlink";

// Shared between application threads and the SIGIO handler: atomics only.
struct EthState {
  std::atomic<EthCallback> callback{nullptr};
  std::atomic<int32_t> link{0};
};
EthState g_eth;

}  // namespace

void check_link() {
  int32_t presence = 0;
  if (!board::presence_changed(g_eth.link, kLinkFile, presence)) return;
  if (EthCallback callback = g_eth.callback.load()) callback(presence);
}

}  // namespace orv::eth

namespace eth = orv::eth;

int32_t API_ETH_Init(EthCallback callback) {
  // A null callback leaves any earlier one in place.
  if (callback != nullptr) eth::g_eth.callback.store(callback);
  if (orv::board::presence_code(eth::kLinkFile) == 0) {
    eth::g_eth.link.store(1);
    if (EthCallback cb = eth::g_eth.callback.load()) cb(0);
  }
  return API_ERR_NO_ERROR;
}

int32_t API_ETH_GetState(int32_t* state) {
  if (state == nullptr) return API_ERR_INVALID_PARAMETERS;
  *state = eth::g_eth.link.load();
  return API_ERR_NO_ERROR;
}
