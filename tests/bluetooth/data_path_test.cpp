// The link's payload through the task and the ring, against the module model: every byte value
// and the markers' look-alikes both ways, a burst larger than the ring, markers cut across
// reads, the reader and writer around a configuration call, and shut-down with everything
// blocked.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth_fixture.h"
#include "support/threads.h"

namespace bluetooth_test {
namespace {

using testing_support::board_sleep_ms;
using testing_support::wait_until;

class DataPath : public BluetoothTest {
 protected:
  void SetUp() override {
    BluetoothTest::SetUp();
    start();
  }
  static bool ring_locked(bool (*look)(orv::bluetooth::DataRing&)) {
    orv::bluetooth::DataRing& ring = orv::bluetooth::state().ring;
    std::lock_guard<std::mutex> lock(ring.mutex);
    return look(ring);
  }
  static bool reader_waits() {
    return ring_locked([](orv::bluetooth::DataRing& r) { return r.readers == 1; });
  }
  std::string write(const std::string& payload) {
    std::int32_t written = -1;
    EXPECT_EQ(
        API_Bluetooth_Write(payload.data(), static_cast<std::int32_t>(payload.size()), &written),
        API_ERR_NO_ERROR);
    EXPECT_EQ(written, static_cast<std::int32_t>(payload.size()));
    EXPECT_TRUE(module.remote().wait_for_received(payload.size(), 5000ms));
    return module.remote().take_received();
  }
};

TEST_F(DataPath, EveryByteAndTheMarkersLookAlikesGoBothWaysUnchanged) {
  connect();
  std::string payload;
  for (int b = 0; b < 256; ++b) payload += static_cast<char>(b);
  payload += "READY.\r\nRFCOMM \r\nRING 0 00:1a:7d:da:71:13 1 RFCOMM \r\nNO CARRIE\r\nNO_CARRIER";
  payload += std::string(1, '\0') + "SELECT 0\n+++ok";
  ASSERT_TRUE(module.remote().push(payload));
  EXPECT_EQ(read_payload(payload.size()), payload);
  EXPECT_EQ(write(payload), payload);
  EXPECT_EQ(module.commands().size(), 8u) << "none of it was taken as a command";

  // Payload that ends as a marker could begin: held back a moment, then delivered.
  ASSERT_TRUE(module.remote().push("switched ON"));
  EXPECT_EQ(read_payload(11), "switched ON");
  EXPECT_EQ(API_Bluetooth_IsConnected(), 1);
}

TEST_F(DataPath, ABurstOfFiveRingsWaitsForALateReaderAndArrivesWholeInOrder) {
  connect();
  std::string burst;
  for (std::size_t i = 0; burst.size() < std::size_t{5} * 4096; ++i)
    burst += std::to_string(i) + ",";
  ASSERT_TRUE(module.remote().push(burst));
  // The ring is full, nothing in it overwritten, and the task waits for room.
  ASSERT_TRUE(wait_until([] {
    return ring_locked(
        [](orv::bluetooth::DataRing& r) { return r.task_waits && r.count() == r.kSize; });
  }));
  EXPECT_EQ(read_payload(burst.size()), burst);
}

TEST_F(DataPath, MarkersCutAcrossReadsAreStillRecognised) {
  // "RING 0 00:1a:7d:da:71:13 1 RFCOMM \r\n": "RFCOMM " starts at 27.
  module.connect({}, {30, 35}, 10ms);
  board_sleep_ms(10);
  board_sleep_ms(10);
  ASSERT_TRUE(wait_until([] { return API_Bluetooth_IsConnected() == 1; }));
  ASSERT_TRUE(module.remote().push("first"));
  EXPECT_EQ(read_payload(5), "first");

  // "NO " "CARR" "IER 0 ERROR 0\r\n", each read alone.
  module.engine().override_answer(Match::exact(vboard::TextModule::kRemoteHangUp),
                                  Override::usual().split_at({3, 7}));
  ASSERT_TRUE(module.remote().push("last words"));
  EXPECT_EQ(read_payload(10), "last words");
  ASSERT_TRUE(module.remote().hang_up());
  std::int32_t rc = 0;
  EXPECT_EQ(read_payload(1, &rc), "");
  EXPECT_EQ(rc, API_ERR_BT_DISCONNECTED);
  EXPECT_EQ(API_Bluetooth_IsConnected(), 0);
  std::int32_t written = -1;
  EXPECT_EQ(API_Bluetooth_Write("x", 1, &written), API_ERR_BT_DISCONNECTED);
  EXPECT_EQ(written, 0);
}

TEST_F(DataPath, TheReaderWaitsAndTheWriterIsHeldBackWhileACommandHasTheModule) {
  connect();
  std::atomic<bool> read_done{false};
  std::string got;
  std::thread reader([&] {
    got = read_payload(5);
    read_done.store(true);
  });
  ASSERT_TRUE(wait_until(reader_waits));

  std::atomic<pid_t> writer_tid{0};
  std::atomic<std::int32_t> write_rc{-1};
  std::thread command;
  std::thread writer;
  // While the test holds the module's lock, board time stands still: the command stays in its
  // first guard time, with the link paused, until the writer is seen held back.
  const bool held_back = module.engine().locked([&] {
    command = std::thread([] { EXPECT_EQ(API_Bluetooth_SetName("Unit 9"), API_ERR_NO_ERROR); });
    if (!wait_until([] { return orv::bluetooth::state().link.paused.load() == 1; })) return false;
    writer = std::thread([&] {
      writer_tid.store(testing_support::thread_id());
      std::int32_t written = 0;
      write_rc.store(API_Bluetooth_Write("hello", 5, &written));
    });
    return wait_until([&] {
      return writer_tid.load() != 0 && testing_support::thread_blocked(writer_tid.load());
    });
  });
  EXPECT_TRUE(held_back);
  command.join();
  writer.join();
  EXPECT_EQ(write_rc.load(), API_ERR_NO_ERROR);
  EXPECT_EQ(sent(), "+++SET BT NAME Unit 9\nSELECT 0\nhello") << "the payload after the command";
  EXPECT_EQ(module.remote().received(), "hello");
  EXPECT_FALSE(read_done.load()) << "the link was never gone";

  ASSERT_TRUE(module.remote().push("after"));
  reader.join();
  EXPECT_EQ(got, "after");
}

TEST_F(DataPath, TheLineGoingAwayEndsTheLinkAndTheTaskWaitsWithoutSpinning) {
  connect();
  ASSERT_TRUE(module.remote().push("abc"));
  EXPECT_EQ(read_payload(3), "abc");
  const std::set<pid_t> threads = testing_support::thread_ids();
  module.engine().hang_up_line();
  std::int32_t rc = 0;
  EXPECT_EQ(read_payload(1, &rc), "");
  EXPECT_EQ(rc, API_ERR_BT_DISCONNECTED);
  EXPECT_EQ(API_Bluetooth_IsConnected(), 0);
  // Every thread of the process, the task among them, comes to rest.
  for (const pid_t tid : threads) {
    if (tid == testing_support::thread_id()) continue;
    EXPECT_TRUE(wait_until([&] { return testing_support::thread_blocked(tid); })) << tid;
  }
  EXPECT_EQ(API_Bluetooth_SetName("gone"), API_ERR_BT_WRITE);
}

std::atomic<int> g_link_callbacks{0};

TEST_F(DataPath, TheCallbackTellsOfEachLinkAndReselectionAndDebugTracesTheReads) {
  EXPECT_EQ(API_Bluetooth_SetCallback(nullptr), API_ERR_BT_NULL_CALLBACK);
  ASSERT_EQ(API_Bluetooth_SetCallback([] { g_link_callbacks.fetch_add(1); }), API_ERR_NO_ERROR);
  EXPECT_EQ(API_Bluetooth_SetCallback(nullptr), API_ERR_BT_NULL_CALLBACK) << "the first is kept";
  connect();
  EXPECT_TRUE(wait_until([] { return g_link_callbacks.load() == 1; }));
  ASSERT_EQ(API_Bluetooth_EnableAuth(0), API_ERR_NO_ERROR);
  ASSERT_TRUE(module.remote().push("x"));
  EXPECT_EQ(read_payload(1), "x");
  // Called once the first payload after the re-selection is in the ring.
  EXPECT_TRUE(wait_until([] { return g_link_callbacks.load() == 2; })) << "data mode re-selected";

  ASSERT_EQ(API_Bluetooth_SendCommand("DEBUG"), API_ERR_NO_ERROR);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(module.remote().push("y"));
  EXPECT_EQ(read_payload(1), "y");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "BT task in data mode receive data\n");
}

TEST_F(DataPath, CleanupReleasesTheBlockedReaderAndEndsTheTaskThenItStartsAgain) {
  connect();
  const std::size_t threads = testing_support::thread_ids().size();
  std::atomic<std::int32_t> rc{-1};
  std::int32_t length = -1;
  std::thread reader([&] {
    char buffer[16];
    rc.store(API_Bluetooth_Read(buffer, sizeof buffer, &length));
  });
  ASSERT_TRUE(wait_until(reader_waits));
  EXPECT_EQ(API_Bluetooth_Cleanup(), API_ERR_NO_ERROR);
  reader.join();
  EXPECT_EQ(rc.load(), API_ERR_BT_DISCONNECTED);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(wait_until([&] { return testing_support::thread_ids().size() == threads - 1; }))
      << "the reader and the task are gone";
  EXPECT_EQ(core.ports[3]->open_count(), 0);

  // The module still carries the old link in data mode: the set-up's "INFO" goes to the remote,
  // and the module comes back through its reset by the PMU.
  ASSERT_EQ(init(), API_ERR_NO_ERROR);
  EXPECT_EQ(module.pmu_resets(), 1);
  connect();
  ASSERT_TRUE(module.remote().push("again"));
  EXPECT_EQ(read_payload(5), "again");
}

}  // namespace
}  // namespace bluetooth_test
