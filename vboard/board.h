// The virtual board: installs itself as the system seam's backend for its lifetime and routes
// every access of the API and the loader to a model of the board.
//
//  - Device paths claimed by a model ("/dev/pmu", "/dev/extender", ...) open a real placeholder
//    descriptor (unique, never 0) whose calls reach the model.
//  - Serial lines are pseudo-terminals: the API gets the slave, the master goes to a model or test.
//  - Presence-governed paths ("/sys/class/tty/ttyUSB0", "/dev/sda1", ...) exist as the board says.
//  - Passthrough paths, named exactly as registered, are used as they are: a device the user
//    names (a real serial adapter) both ways, a firmware file for reading only.
//  - Every other path lands in the board's sandbox directory, which is the board's whole file
//    system: "/etc/orv_api.cfg" is "<sandbox>/etc/orv_api.cfg", a relative path is taken from
//    the board's root, and "." and ".." are resolved before the mapping, never above that root.
//    Nothing written through the board reaches the machine's own files.
//
// Lookups on the call path take no lock and allocate nothing, because the API's signal handlers
// read, ioctl and stat through the seam. Tables are filled while the board is set up (from any
// thread, under the setup lock) and only their flags change afterwards.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys.h"
#include "vboard/device_model.h"
#include "vboard/serial_line.h"
#include "vboard/shell.h"
#include "vboard/virtual_time.h"

namespace vboard {

struct NodeRecord {
  std::string path;
  mode_t mode;
  dev_t device;
};

// The calls of the seam, for counting: a test shows that an operation made no system call.
enum class SeamCall {
  kOpen,
  kClose,
  kRead,
  kWrite,
  kLseek,
  kIoctl,
  kPoll,
  kStat,
  kMknod,
  kUnlink,
  kSystem,
  kNanosleep,
  kTcgetattr,
  kTcsetattr,
  kTcflush,
  kCount
};

class Board final : public orv::sys::Backend {
 public:
  struct Options {
    double time_scale = 0.0;  // 0: sleeps are recorded and cost nothing
    bool keep_sandbox = false;
  };

  Board();
  explicit Board(Options options);
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  static Board* current();
  // How many boards this process has made: once one has, the API's module state has been used
  // (a test program uses it to refuse a second case in the same process).
  static int boards_made() { return g_boards_made.load(); }

  // Sandbox.
  const std::string& sandbox() const { return sandbox_; }
  std::string sandbox_path(const std::string& board_path) const;
  void keep_sandbox(bool keep) { keep_sandbox_ = keep; }
  // Writes or reads a file of the board (an unclaimed path, so a sandbox file).
  void write_file(const std::string& board_path, const std::string& contents) const;
  bool read_file(const std::string& board_path, std::string& contents) const;

  // Device models.
  void add_device(const std::string& path, std::shared_ptr<DeviceModel> model);
  template <class Model, class... Args>
  Model& add_device(const std::string& path, Args&&... args) {
    auto model = std::make_shared<Model>(std::forward<Args>(args)...);
    Model& ref = *model;
    add_device(path, std::move(model));
    return ref;
  }
  DeviceModel* device(const std::string& path) const;
  // A missing device's node is not there: open and stat fail with ENOENT.
  void set_device_missing(const std::string& path, bool missing);
  // How many descriptors of the device are open now.
  int open_count(const std::string& path) const;
  // The device paths opened at least once since the board was made, in the order added.
  std::vector<std::string> opened_devices() const;

  // Serial lines.
  SerialLine& add_serial_line(const std::string& path);
  SerialLine* serial_line(const std::string& path) const;

  // Presence-governed paths: `stat` succeeds (reporting `type`, S_IFDIR, S_IFBLK, S_IFREG...)
  // or fails with ENOENT as the board says.
  void add_presence(const std::string& path, mode_t type, bool present);
  void set_present(const std::string& path, bool present);
  // A change as the kernel reports it: the flag changes, then SIGIO is raised from uid 0.
  void change_presence(const std::string& path, bool present);
  bool present(const std::string& path) const;

  // `path`, exactly as the API or the loader will name it, is opened as it is, both ways.
  void add_passthrough(const std::string& path);
  // The same for reading only: an open that may write, an unlink or a mknod of `path` lands in
  // the sandbox like any other path.
  void add_read_only_passthrough(const std::string& path);

  // Device nodes created through the seam, and failures to inject into their creation.
  std::vector<NodeRecord> nodes() const;
  void fail_mknod(const std::string& path, int error);

  // Every open of `path` fails with `error` (0 lifts the fault): a read-only "/etc", a file
  // that cannot be created. Applies to any path, claimed or not.
  void fail_open(const std::string& path, int error);
  // Every close of a descriptor of the device at `path` reports `error` (0 lifts the fault);
  // the descriptor is gone all the same, as with the system call.
  void fail_close(const std::string& path, int error);
  // The next `times` thread creations (or semaphore initialisations) through the seam fail
  // with `error`, as when the system is out of threads or memory.
  void fail_thread_creation(int error, unsigned times = 1);
  void fail_semaphore_creation(int error, unsigned times = 1);

  // How many calls of each kind passed the seam since the board was made.
  std::uint32_t calls(SeamCall call) const;

  Shell& shell() { return shell_; }
  VirtualTime& time() { return time_; }
  const VirtualTime& time() const { return time_; }

  // Raises `signal` at this process as a kernel driver would: its information says the kernel
  // sent it (SI_KERNEL), with `sender_uid` (0 for the driver). Any thread may raise it; any
  // thread of the process that does not block it takes it. Returns 0 or -1 with errno.
  static int raise_signal(int signal, uid_t sender_uid);
  // As a driver signals the process registered with it: only when the process handles the
  // signal (a driver never kills a process that did not ask for its signals). Returns whether
  // the signal was sent.
  static bool raise_driver_signal(int signal, uid_t sender_uid = 0);

  // The seam.
  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buf, size_t count) override;
  ssize_t write(int fd, const void* buf, size_t count) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override;
  int stat(const char* path, struct ::stat* st) override;
  int mknod(const char* path, mode_t mode, dev_t dev) override;
  int unlink(const char* path) override;
  int system(const char* command) override;
  int nanosleep(const struct timespec* request, struct timespec* remain) override;
  int tcgetattr(int fd, struct termios* settings) override;
  int tcsetattr(int fd, int action, const struct termios* settings) override;
  int tcflush(int fd, int queue) override;
  int set_fifo_priority(pthread_t thread, int priority) override;
  int create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*),
                    void* argument) override;
  int init_semaphore(sem_t* semaphore, unsigned value) override;

 private:
  static constexpr size_t kMaxPath = 128;
  static constexpr size_t kMaxEntries = 64;
  static constexpr int kMaxFd = 4096;

  struct Entry {
    char path[kMaxPath] = {};
  };
  struct DeviceEntry : Entry {
    std::shared_ptr<DeviceModel> model;
    std::atomic<bool> missing{false};
    std::atomic<int> opens{0};
    std::atomic<int> total_opens{0};
  };
  struct LineEntry : Entry {
    std::unique_ptr<SerialLine> line;
  };
  struct PresenceEntry : Entry {
    mode_t type = S_IFREG;
    std::atomic<bool> present{false};
  };
  struct NodeEntry : Entry {
    mode_t mode = 0;
    dev_t device = 0;
    std::atomic<bool> live{false};
    std::atomic<int> failure{0};  // errno to inject, 0 for none
  };
  template <class E>
  struct Table {
    std::array<E, kMaxEntries> entries;
    std::atomic<size_t> count{0};
    E* find(const char* path);
    const E* find(const char* path) const;
    // Under the setup lock: finds or makes the entry for `path`, runs `fill` on it, and
    // publishes a new entry only once it is filled, so lock-free readers never see it half made.
    template <class Fill>
    E& add(const std::string& path, Fill&& fill);
  };
  struct FaultEntry : Entry {
    std::atomic<int> error{0};
  };
  struct PassthroughEntry : Entry {
    bool read_only = false;
  };
  // A fault for the next `remaining` calls of a kind.
  struct CountedFault {
    std::atomic<int> error{0};
    std::atomic<unsigned> remaining{0};
    int take();  // the error to report now, or 0
  };
  struct FdSlot {
    std::atomic<DeviceEntry*> device{nullptr};
    std::atomic<SerialLine*> line{nullptr};
  };

  FdSlot* slot(int fd);
  void count(SeamCall call) {
    calls_[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  }
  // The board path `path` names, "." and ".." resolved and never above the root, into `out`;
  // false when it does not fit. No allocation (signal context).
  static bool normalise(const char* path, char* out, size_t size);
  bool map_path(const char* board_path, char* out, size_t size) const;  // sandbox path
  // The passthrough entry `path` reaches, when the access is one it lets through.
  const PassthroughEntry* passthrough(const char* path, bool writes) const;
  void make_parents(const std::string& real_path) const;
  static int fail(int error);

  static std::atomic<int> g_boards_made;

  std::string sandbox_;
  bool keep_sandbox_;
  mutable std::mutex setup_mutex_;
  Table<DeviceEntry> devices_;
  Table<LineEntry> lines_;
  Table<PresenceEntry> presence_;
  Table<PassthroughEntry> passthrough_;
  Table<NodeEntry> nodes_;
  Table<FaultEntry> open_faults_;
  Table<FaultEntry> close_faults_;
  CountedFault thread_fault_;
  CountedFault semaphore_fault_;
  std::array<std::atomic<std::uint32_t>, static_cast<size_t>(SeamCall::kCount)> calls_{};
  std::array<FdSlot, kMaxFd> fds_;
  Shell shell_;
  VirtualTime time_;
};

}  // namespace vboard
