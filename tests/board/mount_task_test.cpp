/*
 * Tests the data-partition mount task on a virtual board whose shell records every command and
 * whose mount-check scripts are set up per test. Each test configures the check scripts, starts
 * the task with API_Mount_Start, blocks in API_Mount_Wait, and then compares the captured stdout,
 * the shell command list and the recorded sleeps. The task and its waiters share one semaphore.
 * HeldTask parks the task inside its losetup command and Waiter parks a thread in API_Mount_Wait,
 * so starts and waits can be made to overlap. Selection 0 picks the internal backing file on
 * /dev/loop0; any other value picks the USB one on /dev/loop1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_mount.h"
#include "support/threads.h"
#include "support/wait_until.h"
#include "vboard/board.h"
#include "vboard/peripherals.h"

namespace {

using namespace std::chrono_literals;
using vboard::MountCheck;
using vboard::MountScripts;

// The three commands, in this order, that mount the internal backing file through /dev/loop0 onto
// /mnt/flashfs.
constexpr const char* kInternalCommands[] = {
    "modprobe g_file_storage file=/root/datas/backing_file stall=0 removable=y",
    "losetup -o 4096 /dev/loop0 /root/datas/backing_file",
    "mount -t vfat -o shortname=winnt,noatime,nodiratime, /dev/loop0 /mnt/flashfs"};
// Check command for selection 0 before mounting; the USB selection runs another script into the
// same result file.
constexpr const char* kFirstCheck =
    "/usr/local/bin/data_mounted_script1.sh > /usr/local/bin/mountDataResult1.txt";
// Check command run after the mount commands; it appears last in the command list.
constexpr const char* kSecondCheck =
    "/usr/local/bin/data_mounted_script.sh > /usr/local/bin/mountDataResult.txt";

class MountTask : public ::testing::Test {
 protected:
  // Marks a check script as absent. With both scripts absent, the task runs the mount commands at
  // once and issues no check command.
  void absent(const char* script) { scripts.configure(script, MountCheck{false, 0, false}); }

  // Starts the task and waits for it, returning what the task printed. The waiter's first line
  // may come anywhere among the task's, so it is checked and taken out; its last line must
  // come after the task's.
  std::string run(std::int8_t selection) {
    // Stdout is captured around both calls, so the task's lines and the waiter's lines land in one
    // string.
    testing::internal::CaptureStdout();
    EXPECT_EQ(API_Mount_Start(selection), API_ERR_NO_ERROR);
    EXPECT_EQ(API_Mount_Wait(), API_ERR_NO_ERROR);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string waiting = "Wait Semaphore Data Partition Mounted\n";
    const std::string released = "Received Data Partition Mounted semaphore\n";
    // The waiter's first line is removed wherever it lands. If it is missing, the expectation
    // fails and nothing is erased.
    const auto at = out.find(waiting);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) out.erase(at, waiting.size());
    EXPECT_GE(out.size(), released.size());
    EXPECT_EQ(out.substr(out.size() - released.size()), released);
    // Returns only the task's lines, in order, without the two waiter lines.
    return out.substr(0, out.size() - released.size());
  }

  std::vector<std::int64_t> task_sleeps() const {
    std::vector<std::int64_t> ms;
    // Sleeps are recorded in nanoseconds; integer division gives milliseconds, e.g. 2000000000 ns
    // becomes 2000.
    for (const auto& s : board.time().sleeps()) ms.push_back(s.nanoseconds / 1000000);
    return ms;
  }

  vboard::Board board;
  vboard::Peripherals peripherals{board};
  // This reference stays valid for the fixture's life, because peripherals is declared before it
  // and destroyed after it.
  MountScripts& scripts = peripherals.mount_scripts();
};

TEST_F(MountTask, WithoutScriptsTheMountCommandsRunAtOnce) {
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  const std::string out = run(0);
  // The \n and \r\n endings are compared exactly, as the task prints them.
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
  // No sleeps were recorded: absent scripts make the task wait for nothing. The one priority
  // request, 4, matches the printed line.
  EXPECT_TRUE(board.time().sleeps().empty());
  ASSERT_EQ(board.time().priority_requests().size(), 1u);
  EXPECT_EQ(board.time().priority_requests()[0].priority, 4);
}

TEST_F(MountTask, ANegativeCheckRunsTheScriptAgainEveryTwoSeconds) {
  // From the expectations, the internal check gives two negative results and then a positive one:
  // three runs and two 2000 ms sleeps, then the mount commands and the second check.
  scripts.configure(MountScripts::kInternalCheck, MountCheck{true, 2, false});
  scripts.configure(MountScripts::kFlashfsCheck, MountCheck{true, 0, false});
  const std::string out = run(0);

  const std::string negative = "Waiting /mnt/datas Partition Mounted\n";
  // find equals rfind minus the line's length, so the two negative lines are adjacent with nothing
  // printed between them.
  EXPECT_EQ(out.find(negative), out.rfind(negative) - negative.size()) << out;
  EXPECT_EQ(scripts.runs(MountScripts::kInternalCheck), 3);
  EXPECT_EQ(task_sleeps(), (std::vector<std::int64_t>{2000, 2000}));
  EXPECT_EQ(board.shell().commands(),
            (std::vector<std::string>{kFirstCheck, kFirstCheck, kFirstCheck, kInternalCommands[0],
                                      kInternalCommands[1], kInternalCommands[2], kSecondCheck}));
}

TEST_F(MountTask, AnEmptyResultCountsAsNegative) {
  absent(MountScripts::kInternalCheck);
  // The flashfs check runs twice with one 2000 ms sleep, and its empty result is reported with the
  // generic waiting line.
  scripts.configure(MountScripts::kFlashfsCheck, MountCheck{true, 1, true});
  const std::string out = run(0);
  EXPECT_NE(out.find("Waiting Data Partition Mounted\n"), std::string::npos) << out;
  EXPECT_EQ(scripts.runs(MountScripts::kFlashfsCheck), 2);
  EXPECT_EQ(task_sleeps(), std::vector<std::int64_t>{2000});
}

TEST_F(MountTask, AnyOtherSelectionIsTheUsbPartition) {
  scripts.configure(MountScripts::kUsbCheck, MountCheck{true, 1, false});
  absent(MountScripts::kFlashfsCheck);
  // Selection 5 takes the USB path: its own check script, the backing file under /mnt/usbdatas and
  // /dev/loop1.
  const std::string out = run(5);
  EXPECT_NE(out.find("mount_task Selection = 5\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\nCheck if /mnt/usbdatas is mount\n"), std::string::npos);
  EXPECT_NE(out.find("Waiting /mnt/usbdatas Partition Mounted\n"), std::string::npos);
  const auto commands = board.shell().commands();
  // Five commands: the USB check twice (one negative result), then the three mount commands. The
  // absent flashfs check adds none.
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
  // This run uses up the task's single post, leaving nothing for the second waiter.
  run(0);

  auto released = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared-owned, so the detached thread never reaches freed memory even if it returns
  // after the test ends.
  std::thread second([released] {
    API_Mount_Wait();
    released->store(true);
  });
  second.detach();  // it stays blocked; the process ends with it
  // Nothing will release it: give it a moment to show that it stays blocked.
  EXPECT_FALSE(testing_support::wait_until([&] { return released->load(); }, 300ms));
}

// Holds the task inside its loop-device command until released: a task still running. A task
// never released stays held until the process ends, so it never outlives the board.
class HeldTask {
 public:
  // Intercepts the losetup command: the task's thread blocks inside that shell call until release,
  // so the task counts as still running.
  explicit HeldTask(vboard::Board& board) {
    board.shell().on_command("losetup -o", [this](const std::string&) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++entered_;
      changed_.notify_all();
      // The predicate covers spurious wakeups and a release that came before this wait.
      changed_.wait(lock, [this] { return released_; });
      // Exit status 0 for the command once released.
      return 0;
    });
  }
  bool wait_entered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives up to 5 s for `count` entries; false means the task never reached losetup.
    return changed_.wait_for(lock, 5s, [&] { return entered_ >= count; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock so that a task testing the predicate cannot miss it. released_ is never
      // reset, so later losetup calls pass straight through.
      released_ = true;
    }
    // Notifies after unlocking, so woken tasks do not block on the mutex again.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

// A thread blocked in API_Mount_Wait, and whether it came back.
struct Waiter {
  std::atomic<bool> released{false};
  std::atomic<pid_t> tid{0};
  // The thread starts in the member initializer after released and tid exist, since both are
  // declared before it.
  std::thread thread{[this] {
    // The id is stored before blocking, so blocked() can ask for this thread's state.
    tid.store(testing_support::thread_id());
    API_Mount_Wait();
    released.store(true);
  }};
  // Only a thread that came back is joined. A blocked one is detached, since joining it would
  // hang.
  ~Waiter() {
    if (released.load()) {
      thread.join();
    } else {
      thread.detach();  // still blocked: it ends with the process
    }
  }
  bool blocked() {
    // True once the thread has stored its id and is seen blocked, which here means inside
    // API_Mount_Wait.
    return testing_support::wait_until(
        [this] { return tid.load() != 0 && testing_support::thread_blocked(tid.load()); });
  }
  bool comes_back() {
    return testing_support::wait_until([this] { return released.load(); });
  }
};

// The waiter and the running task share the semaphore: a second start or a wait before the
// first start must leave it as it is, or the task's post no longer reaches the waiter.
TEST_F(MountTask, ASecondStartWhileRunningKeepsTheTaskAndItsWaiter) {
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  HeldTask held(board);
  testing::internal::CaptureStdout();
  const std::int32_t first = API_Mount_Start(0);
  // The task is parked in losetup, so it is still running when the waiter and the second start
  // arrive.
  const bool running = held.wait_entered(1);
  auto waiter = std::make_unique<Waiter>();
  const bool waiting = waiter->blocked();
  // A second start, with selection 5, while the first task runs. It returns no error, but the
  // output and command count show that no second run happens.
  const std::int32_t second = API_Mount_Start(5);
  held.release();
  const bool released = waiter->comes_back();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(first, API_ERR_NO_ERROR);
  EXPECT_TRUE(running);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(second, API_ERR_NO_ERROR);
  EXPECT_TRUE(released) << out;
  EXPECT_EQ(out.find("mount_task Selection = 5"), std::string::npos) << out;
  // Three commands: only the first run's internal mount set.
  EXPECT_EQ(board.shell().commands().size(), 3u) << "one run of the mount commands";
}

TEST_F(MountTask, AWaitBeforeTheFirstStartIsReleasedByItsRun) {
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  testing::internal::CaptureStdout();
  // The waiter blocks before any start, and the first run's post must release it.
  auto waiter = std::make_unique<Waiter>();
  const bool waiting = waiter->blocked();
  const std::int32_t started = API_Mount_Start(0);
  const bool released = waiter->comes_back();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(waiting);
  EXPECT_EQ(started, API_ERR_NO_ERROR);
  EXPECT_TRUE(released) << out;
}

TEST_F(MountTask, CreationFailuresAreReportedAndNothingRuns) {
  // Semaphore creation fails with ENOSPC, then thread creation with EAGAIN. Each gives its own
  // code, and no shell command runs.
  board.fail_semaphore_creation(ENOSPC);
  EXPECT_EQ(API_Mount_Start(0), API_ERR_MOUNT_SEMAPHORE_CREATE);
  board.fail_thread_creation(EAGAIN);
  EXPECT_EQ(API_Mount_Start(0), API_ERR_MOUNT_TASK_CREATE);
  EXPECT_TRUE(board.shell().commands().empty());

  // Neither failure leaves the module unable to start.
  absent(MountScripts::kInternalCheck);
  absent(MountScripts::kFlashfsCheck);
  run(0);
  // Exactly three commands: the failed starts added none, and this run added the mount set once.
  EXPECT_EQ(board.shell().commands().size(), 3u);
}

}  // namespace
