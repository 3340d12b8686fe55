#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/sleep.h"
#include "core/task.h"
#include "orv/api_errors.h"
#include "orv/api_mount.h"
#include "platform/sys.h"

namespace orv::mount {
namespace {

constexpr int kMountTaskPriority = 4;
constexpr int32_t kResultMissingWaitMs = 1000;
constexpr int32_t kNegativeCheckWaitMs = 2000;
constexpr char kMounted = '1';

// One set of commands and texts per selection: 0 the internal partition, else the USB one.
struct Selection {
  const char* first_script;
  const char* first_command;
  const char* gadget_command;
  const char* loop_command;
  const char* mount_command;
  const char* first_check_message;
  const char* first_missing_message;
  const char* first_negative_message;
};

constexpr Selection kInternal = {
    "/usr/local/bin/data_mounted_script1.sh",
    "/usr/local/bin/data_mounted_script1.sh > /usr/local/bin/mountDataResult1.txt",
    "modprobe g_file_storage file=/root/datas/backing_file stall=0 removable=y",
    "losetup -o 4096 /dev/loop0 /root/datas/backing_file",
    "mount -t vfat -o shortname=winnt,noatime,nodiratime, /dev/loop0 /mnt/flashfs",
    "\r\nCheck if /mnt/datas is mount",
    "Waiting /mnt/datas Partition Mounted result",
    "Waiting /mnt/datas Partition Mounted",
};
constexpr Selection kUsb = {
    "/usr/local/bin/usb_data_mounted_script1.sh",
    "/usr/local/bin/usb_data_mounted_script1.sh > /usr/local/bin/mountDataResult1.txt",
    "modprobe g_file_storage file=/mnt/usbdatas/backing_file stall=0 removable=y",
    "losetup -o 4096 /dev/loop1 /mnt/usbdatas/backing_file",
    "mount -t vfat -o shortname=winnt,noatime,nodiratime, /dev/loop1 /mnt/flashfs",
    "\r\nCheck if /mnt/usbdatas is mount",
    "Waiting /mnt/usbdatas Partition Mounted result",
    "Waiting /mnt/usbdatas Partition Mounted",
};
constexpr const char* kFirstResultFile = "/usr/local/bin/mountDataResult1.txt";
constexpr const char* kSecondScript = "/usr/local/bin/data_mounted_script.sh";
constexpr const char* kSecondCommand =
    "/usr/local/bin/data_mounted_script.sh > /usr/local/bin/mountDataResult.txt";
constexpr const char* kSecondResultFile = "/usr/local/bin/mountDataResult.txt";

// A start while a task runs keeps that task; a waiter may come before any start. So the
// semaphore is made once, at the first start or wait, and never made again under a waiter or
// the task that posts it.
struct MountState {
  std::mutex lock;       // guards the fields below but `running`; a leaf, held only for the start
  int8_t selection = 0;  // written before the task starts, read by it
  bool semaphore_ready = false;
  sem_t done{};
  pthread_t task{};
  std::atomic<bool> running{false};  // cleared by the task as it ends
};
MountState g_mount;

// The mount semaphore, made on first use. The caller holds the module's lock.
bool semaphore_ready() {
  if (!g_mount.semaphore_ready)
    g_mount.semaphore_ready = sys::init_semaphore(&g_mount.done, 0) == 0;
  return g_mount.semaphore_ready;
}

bool can_open(const char* path) {
  const int fd = sys::open(path, O_RDONLY);
  if (fd < 0) return false;
  sys::close(fd);
  return true;
}

// Runs a check script until its result file's first byte is '1'.
void wait_for_check(const char* command, const char* result_file, const char* missing_message,
                    const char* negative_message) {
  for (;;) {
    sys::system(command);
    int fd;
    while ((fd = sys::open(result_file, O_RDONLY)) < 0) {
      std::puts(missing_message);
      core::sleep_ms(kResultMissingWaitMs);
    }
    char answer = 0;
    const ssize_t got = sys::read(fd, &answer, 1);
    sys::close(fd);
    if (got == 1 && answer == kMounted) return;
    std::puts(negative_message);
    core::sleep_ms(kNegativeCheckWaitMs);
  }
}

void* mount_task(void*) {
  const Selection& s = g_mount.selection == 0 ? kInternal : kUsb;
  std::puts("Starting Data Partition Mount Task");
  std::printf("mount_task Selection = %d\r\n", g_mount.selection);
  if (core::set_fifo_priority(pthread_self(), kMountTaskPriority)) {
    std::puts("Priority of of mount partition task set to 4 and policy FIFO");
  }
  std::puts("\r\nLoad Drive mass storage begin");
  std::puts(s.first_check_message);
  if (can_open(s.first_script)) {
    wait_for_check(s.first_command, kFirstResultFile, s.first_missing_message,
                   s.first_negative_message);
  }
  sys::system(s.gadget_command);
  sys::system(s.loop_command);
  sys::system(s.mount_command);
  std::puts("\r\nCheck if /mnt/flashfs is mount");
  if (can_open(kSecondScript)) {
    wait_for_check(kSecondCommand, kSecondResultFile, "Waiting Data Partition Mounted result",
                   "Waiting Data Partition Mounted");
  }
  std::puts("Signaling Data Partition Mounted");
  std::fflush(stdout);
  g_mount.running.store(false);
  sem_post(&g_mount.done);
  return nullptr;
}

}  // namespace
}  // namespace orv::mount

int32_t API_Mount_Start(int8_t selection) {
  auto& m = orv::mount::g_mount;
  const std::lock_guard<std::mutex> lock(m.lock);
  // The running task posts once for its run; a second one would only repeat its commands.
  if (m.running.load()) return API_ERR_NO_ERROR;
  if (!orv::mount::semaphore_ready()) return API_ERR_MOUNT_SEMAPHORE_CREATE;
  m.selection = selection;
  m.running.store(true);
  if (orv::core::create_task(nullptr, orv::mount::mount_task, nullptr, &m.task) != 0) {
    m.running.store(false);
    return API_ERR_MOUNT_TASK_CREATE;
  }
  pthread_detach(m.task);  // one-shot: nobody joins it
  return API_ERR_NO_ERROR;
}

int32_t API_Mount_Wait(void) {
  {
    const std::lock_guard<std::mutex> lock(orv::mount::g_mount.lock);
    if (!orv::mount::semaphore_ready()) return API_ERR_MOUNT_SEMAPHORE_CREATE;
  }
  std::puts("Wait Semaphore Data Partition Mounted");
  while (sem_wait(&orv::mount::g_mount.done) != 0 && errno == EINTR) {
  }
  std::puts("Received Data Partition Mounted semaphore");
  return API_ERR_NO_ERROR;
}
