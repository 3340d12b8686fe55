#include <atomic>

#include "board/device_events.h"
#include "orv/api_errors.h"
#include "orv/api_eth.h"

namespace orv::board {
namespace {

constexpr const char* kLinkFile = "/var/netlink";

// Shared between application threads and the SIGIO handler: atomics only.
struct EthernetState {
  std::atomic<EthCallback> callback{nullptr};
  std::atomic<int32_t> link{0};
};
EthernetState g_eth;

}  // namespace

void check_eth_link() {
  int32_t presence = 0;
  if (!presence_changed(g_eth.link, kLinkFile, presence)) return;
  if (EthCallback callback = g_eth.callback.load()) callback(presence);
}

}  // namespace orv::board

int32_t API_ETH_Init(EthCallback callback) {
  auto& eth = orv::board::g_eth;
  if (callback != nullptr) eth.callback.store(callback);
  if (orv::board::presence_code(orv::board::kLinkFile) == 0) {
    eth.link.store(1);
    if (EthCallback cb = eth.callback.load()) cb(0);
  }
  return API_ERR_NO_ERROR;
}

int32_t API_ETH_GetState(int32_t* state) {
  if (state != nullptr) *state = orv::board::g_eth.link.load();
  return API_ERR_NO_ERROR;
}
