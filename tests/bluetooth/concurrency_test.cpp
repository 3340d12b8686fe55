// The application's reader and writer, a configuration caller and the task at once, on one
// link (run under the thread sanitizer too): payload stays in order and apart from the
// commands both ways.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_fixture.h"

namespace bluetooth_test {
namespace {

using BluetoothConcurrency = BluetoothTest;

// Whether `part` is `whole` with some bytes left out, the rest in order.
bool in_order_within(const std::string& part, const std::string& whole) {
  // Greedy subsequence check: each character of part is matched at its first occurrence at or
  // after the previous match. Example: "<1><3>" lies within "<1><2><3>".
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

// Four parties share one link. The reader reads until "<END>" or an error, the writer sends 40
// records "[i]", the caller sets and reads back the name three times, and this thread pushes 300
// remote records "<i>", sleeping 10 ms of board time after every 50th.
TEST_F(BluetoothConcurrency, ReaderWriterConfigurationCallerAndTaskAtOnce) {
  start();
  connect();
  constexpr char kEnd[] = "<END>";
  std::string got;
  std::int32_t read_result = -1;
  std::thread reader([&] {
    for (;;) {
      char buffer[300];
      std::int32_t n = 0;
      read_result = API_Bluetooth_Read(buffer, sizeof buffer, &n);
      if (read_result != API_ERR_NO_ERROR) return;
      got.append(buffer, static_cast<std::size_t>(n));
      // Only the last five collected bytes are compared, so an "<END>" split across reads is still
      // found once it is whole.
      if (got.size() >= 5 && got.compare(got.size() - 5, 5, kEnd) == 0) return;
    }
  });
  std::string written;
  std::thread writer([&] {
    for (int i = 0; i < 40; ++i) {
      const std::string message = "[" + std::to_string(i) + "]";
      std::int32_t n = 0;
      EXPECT_EQ(API_Bluetooth_Write(message.data(), static_cast<std::int32_t>(message.size()), &n),
                API_ERR_NO_ERROR);
      written += message;
    }
  });
  std::thread caller([] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(API_Bluetooth_SetName(("Unit " + std::to_string(i)).c_str()), API_ERR_NO_ERROR);
      char name[API_BT_NAME_SIZE];
      std::int32_t length = 0;
      EXPECT_EQ(API_Bluetooth_GetName(name, &length), API_ERR_NO_ERROR);
      EXPECT_EQ(std::string(name), "Unit " + std::to_string(i));
    }
  });
  std::string stream;
  for (int i = 0; i < 300; ++i) {
    const std::string record = "<" + std::to_string(i) + ">";
    stream += record;
    module.remote().push(record);
    if (i % 50 == 0) testing_support::board_sleep_ms(10);
  }
  caller.join();
  writer.join();
  // The end mark is pushed only after the writer and caller finish, so the reader keeps running
  // through all their traffic.
  module.remote().push(kEnd);
  reader.join();

  EXPECT_EQ(read_result, API_ERR_NO_ERROR);
  // Gaps are allowed in what the reader got, but the order must hold.
  EXPECT_TRUE(in_order_within(got, stream + kEnd)) << got;
  EXPECT_TRUE(module.remote().wait_for_received(written.size(), 5000ms));
  EXPECT_EQ(module.remote().received(), written) << "only the payload, whole and in order";
  const std::vector<std::string> commands = module.commands();
  const std::vector<std::string> expected = {"SET BT NAME Unit 0", "SELECT 0",
                                             "SET BT NAME Unit 1", "SELECT 0",
                                             "SET BT NAME Unit 2", "SELECT 0"};
  // The first 8 commands are the start-up's lines: five setup lines and three profile lines. Each
  // name change during the link must be followed by its own SELECT 0.
  ASSERT_EQ(commands.size(), 8u + expected.size());
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 8, commands.end()), expected);
}

}  // namespace
}  // namespace bluetooth_test
