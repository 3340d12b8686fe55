// Watchdog, Ethernet link and PPS callback registration.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_eth.h"
#include "orv/api_pps.h"
#include "orv/api_watchdog.h"
#include "vboard/board.h"
#include "vboard/peripherals.h"

namespace {

// The members are built in declaration order: the board first, then the peripherals attached to
// it, then the watchdog reference taken from the peripherals. Reordering them would bind to an
// object that is not built yet.
class SmallServices : public ::testing::Test {
 protected:
  vboard::Board board;
  vboard::Peripherals peripherals{board};
  vboard::WatchdogModel& watchdog = peripherals.watchdog();
};

TEST_F(SmallServices, WatchdogStartsWithTheStoredTimeoutAndStopsWithTheMagicClose) {
  // Stopping before any start writes nothing.
  EXPECT_EQ(API_Watchdog_Init(20, 0), API_ERR_NO_ERROR);
  EXPECT_EQ(board.open_count("/dev/watchdog"), 0);
  EXPECT_EQ(watchdog.written(), "");

  // A timeout of 0 starts with the stored timeout, here 60 seconds; each keep-alive then writes
  // one 'V'.
  EXPECT_EQ(API_Watchdog_Init(0, 1), API_ERR_NO_ERROR);
  EXPECT_TRUE(watchdog.armed());
  EXPECT_EQ(watchdog.timeout_seconds(), 60) << "0 keeps the default, which is applied";
  EXPECT_EQ(API_Watchdog_KeepAlive(), API_ERR_NO_ERROR);
  EXPECT_EQ(watchdog.written(), "V");

  // Stopping writes one more 'V' before closing, so the log reads "VV" and the watchdog ends
  // disarmed.
  EXPECT_EQ(API_Watchdog_Init(20, 0), API_ERR_NO_ERROR);
  EXPECT_EQ(watchdog.written(), "VV");
  EXPECT_EQ(API_Watchdog_Close(), API_ERR_NO_ERROR);
  EXPECT_FALSE(watchdog.armed()) << "the magic 'V' before the close disarms it";
  EXPECT_EQ(API_Watchdog_KeepAlive(), API_ERR_NO_ERROR) << "closed: nothing is written";
  EXPECT_EQ(watchdog.written(), "VV");
}

TEST_F(SmallServices, WatchdogFaults) {
  // Mode 7 matches neither start nor stop, so the device is never opened.
  EXPECT_EQ(API_Watchdog_Init(3, 7), API_ERR_NO_ERROR) << "an unknown mode does nothing";
  EXPECT_EQ(board.open_count("/dev/watchdog"), 0);

  // Each injected fault has its own code: a missing device fails the open, and failing requests
  // fail the timeout setting.
  board.set_device_missing("/dev/watchdog", true);
  EXPECT_EQ(API_Watchdog_Init(20, 1), API_ERR_WATCHDOG_OPEN);
  board.set_device_missing("/dev/watchdog", false);
  watchdog.fail_requests(true);
  EXPECT_EQ(API_Watchdog_Init(20, 1), API_ERR_WATCHDOG_SET_TIMEOUT);
  // The failed start left nothing running, so both the stop and the close succeed.
  EXPECT_EQ(API_Watchdog_Init(20, 0), API_ERR_NO_ERROR) << "not started: nothing to stop";
  EXPECT_EQ(API_Watchdog_Close(), API_ERR_NO_ERROR);

  watchdog.fail_requests(false);
  ASSERT_EQ(API_Watchdog_Init(20, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(watchdog.timeout_seconds(), 20);
  // With writes failing, a keep-alive and the stop's closing write each report a different code.
  watchdog.fail_writes(true);
  EXPECT_EQ(API_Watchdog_KeepAlive(), API_ERR_WATCHDOG_KEEP_ALIVE);
  EXPECT_EQ(API_Watchdog_Init(0, 0), API_ERR_WATCHDOG_WRITE);
}

// Closed while running, the watchdog cannot be stopped any more: that is a failure, and no
// descriptor (not even the "not open" number) is written to.
TEST_F(SmallServices, StoppingAWatchdogClosedWhileRunningFailsWithoutAWrite) {
  ASSERT_EQ(API_Watchdog_Init(20, 1), API_ERR_NO_ERROR);
  ASSERT_EQ(API_Watchdog_Close(), API_ERR_NO_ERROR);
  // The write count taken here proves that the failed stop issues no write call at all.
  const std::uint32_t writes = board.calls(vboard::SeamCall::kWrite);
  EXPECT_EQ(API_Watchdog_Init(20, 0), API_ERR_WATCHDOG_WRITE);
  EXPECT_EQ(board.calls(vboard::SeamCall::kWrite), writes);
  EXPECT_TRUE(watchdog.armed()) << "it runs on";
}

// The watchdog is fed from any thread while another starts it: the thread sanitizer leg shows
// a plain field shared that way.
TEST_F(SmallServices, FeedingWhileStartingFromAnotherThread) {
  std::atomic<bool> done{false};
  // The feeder keeps calling keep-alive until the main thread has done all its starts and the
  // stop.
  std::thread feeder([&] {
    while (!done.load()) API_Watchdog_KeepAlive();
  });
  // Twenty starts with timeouts 10 to 29 leave the last one, 29, in force.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(API_Watchdog_Init(10 + i, 1), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Watchdog_Init(0, 0), API_ERR_NO_ERROR);
  done.store(true);
  feeder.join();
  EXPECT_EQ(watchdog.timeout_seconds(), 29);
  EXPECT_EQ(board.open_count("/dev/watchdog"), 1) << "a second start keeps the one user";
}

// Records every presence value handed to the Ethernet callback.
std::vector<int32_t> g_eth_calls;
void record_eth(int32_t presence) { g_eth_calls.push_back(presence); }

TEST_F(SmallServices, EthernetInitReportsAPresentLinkOnly) {
  int32_t state = -1;
  // With no link present, init stores the callback without calling it.
  EXPECT_EQ(API_ETH_Init(record_eth), API_ERR_NO_ERROR);
  EXPECT_TRUE(g_eth_calls.empty());
  EXPECT_EQ(API_ETH_GetState(&state), API_ERR_NO_ERROR);
  EXPECT_EQ(state, 0);

  // Once the link is present, an init with null calls the callback stored earlier, which receives
  // 0, while the state reads 1.
  board.set_present("/var/netlink", true);
  EXPECT_EQ(API_ETH_Init(nullptr), API_ERR_NO_ERROR) << "null keeps the stored callback";
  EXPECT_EQ(g_eth_calls, std::vector<int32_t>{0});
  EXPECT_EQ(API_ETH_GetState(&state), API_ERR_NO_ERROR);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(API_ETH_GetState(nullptr), API_ERR_INVALID_PARAMETERS);
}

void ignore_pulse(void*) {}

// A null pulse callback is refused with its own code; a non-null function is accepted.
TEST_F(SmallServices, PpsCallbackMustNotBeNull) {
  EXPECT_EQ(API_PPS_SetCallback(nullptr), API_ERR_PPS_NULL_CALLBACK);
  EXPECT_EQ(API_PPS_SetCallback(ignore_pulse), API_ERR_NO_ERROR);
}

}  // namespace
