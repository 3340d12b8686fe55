#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_mount.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/peripherals.h"

namespace {

using namespace std::chrono_literals;
using vboard::MountCheck;
using vboard::MountScripts;

constexpr const char* kInternalCommands[] = {
    "modprobe g_file_storage file=/root/datas/backing_file stall=0 removable=y",
    "losetup -o 4096 /dev/loop0 /root/datas/backing_file",
    "mount -t vfat -o shortname=winnt,noatime,nodiratime, /dev/loop0 /mnt/flashfs"};
constexpr const char* kFirstCheck =
    "/usr/local/bin/data_mounted_script1.sh > /usr/local/bin/mountDataResult1.txt";
constexpr const char* kSecondCheck =
    "/usr/local/bin/data_mounted_script.sh > /usr/local/bin/mountDataResult.txt";

class MountTask : public ::testing::Test {
 protected:
  void absent(const char* script) { scripts.configure(script, MountCheck{false, 0, false}); }

  // Starts the task and waits for it, returning what the task printed. The waiter's first line
  // may come anywhere among the task's, so it is checked and taken out; its last line must
  // come after the task's.
  std::string run(std::int8_t selection) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_Mount_Start(selection), API_ERR_NO_ERROR);
    EXPECT_EQ(API_Mount_Wait(), API_ERR_NO_ERROR);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string waiting = "Wait Semaphore Data Partition Mounted\n";
    const std::string released = "Received Data Partition Mounted semaphore\n";
    const auto at = out.find(waiting);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) out.erase(at, waiting.size());
    EXPECT_GE(out.size(), released.size());
    EXPECT_EQ(out.substr(out.size() - released.size()), released);
    return out.substr(0, out.size() - released.size());
  }

  std::vector<std::int64_t> task_sleeps() const {
    std::vector<std::int64_t> ms;
    for (const auto& s : board.time().sleeps()) ms.push_back(s.nanoseconds / 1000000);
    return ms;
  }

  vboard::Board board;
  vboard::Peripherals peripherals{board};
  MountScripts& scripts = peripherals.mount_scripts();
};

TEST_F(MountTask, WithoutScriptsTheMountCommandsRunAtOnce) {
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  const std::string out = run(0);
  EXPECT_EQ(out,
            "Starting Data Partition Mount Task\n"
            "mount_task Selection = 0\r\n"
            "Priority of of mount partition task set to 4 and policy FIFO\n"
            "\r\nLoad Drive mass storage begin\n"
            "\r\nCheck if /mnt/datas is mount\n"
            "\r\nCheck if /mnt/flashfs is mount\n"
            "Signaling Data Partition Mounted\n");
  EXPECT_EQ(
      board.shell().commands(),
      (std::vector<std::string>{kInternalCommands[0], kInternalCommands[1], kInternalCommands[2]}));
  EXPECT_TRUE(board.time().sleeps().empty());
  ASSERT_EQ(board.time().priority_requests().size(), 1u);
  EXPECT_EQ(board.time().priority_requests()[0].priority, 4);
}

TEST_F(MountTask, ANegativeCheckRunsTheScriptAgainEveryTwoSeconds) {
  scripts.configure(MountScripts::kInternalCheck, MountCheck{true, 2, false});
  scripts.configure(MountScripts::kFlashfsCheck, MountCheck{true, 0, false});
  const std::string out = run(0);

  const std::string negative = "Waiting /mnt/datas Partition Mounted\n";
  EXPECT_EQ(out.find(negative), out.rfind(negative) - negative.size()) << out;
  EXPECT_EQ(scripts.runs(MountScripts::kInternalCheck), 3);
  EXPECT_EQ(task_sleeps(), (std::vector<std::int64_t>{2000, 2000}));
  EXPECT_EQ(board.shell().commands(),
            (std::vector<std::string>{kFirstCheck, kFirstCheck, kFirstCheck, kInternalCommands[0],
                                      kInternalCommands[1], kInternalCommands[2], kSecondCheck}));
}

TEST_F(MountTask, AnEmptyResultCountsAsNegative) {
  absent(MountScripts::kInternalCheck);
  scripts.configure(MountScripts::kFlashfsCheck, MountCheck{true, 1, true});
  const std::string out = run(0);
  EXPECT_NE(out.find("Waiting Data Partition Mounted\n"), std::string::npos) << out;
  EXPECT_EQ(scripts.runs(MountScripts::kFlashfsCheck), 2);
  EXPECT_EQ(task_sleeps(), std::vector<std::int64_t>{2000});
}

TEST_F(MountTask, AnyOtherSelectionIsTheUsbPartition) {
  scripts.configure(MountScripts::kUsbCheck, MountCheck{true, 1, false});
  absent(MountScripts::kFlashfsCheck);
  const std::string out = run(5);
  EXPECT_NE(out.find("mount_task Selection = 5\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nCheck if /mnt/usbdatas is mount\n"), std::string::npos);
  EXPECT_NE(out.find("Waiting /mnt/usbdatas Partition Mounted\n"), std::string::npos);
  const auto commands = board.shell().commands();
  ASSERT_EQ(commands.size(), 5u);
  EXPECT_EQ(commands[0],
            "/usr/local/bin/usb_data_mounted_script1.sh > /usr/local/bin/mountDataResult1.txt");
  EXPECT_EQ(commands[2],
            "modprobe g_file_storage file=/mnt/usbdatas/backing_file stall=0 removable=y");
  EXPECT_EQ(commands[3], "losetup -o 4096 /dev/loop1 /mnt/usbdatas/backing_file");
  EXPECT_EQ(commands[4],
            "mount -t vfat -o shortname=winnt,noatime,nodiratime, /dev/loop1 /mnt/flashfs");
}

TEST_F(MountTask, OnlyOneWaiterIsReleased) {
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  run(0);

  auto released = std::make_shared<std::atomic<bool>>(false);
  std::thread second([released] {
    API_Mount_Wait();
    released->store(true);
  });
  second.detach();  // it stays blocked; the process ends with it
  // Nothing will release it: give it a moment to show that it stays blocked.
  EXPECT_FALSE(testing_support::wait_until([&] { return released->load(); }, 300ms));
}

}  // namespace
