#include "vboard/board.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vboard {

namespace {

std::atomic<Board*> g_current{nullptr};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void fill_stat(struct ::stat* st, mode_t mode, dev_t rdev) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = mode;
  st->st_rdev = rdev;
  st->st_nlink = 1;
}

}  // namespace

template <class E>
E* Board::Table<E>::find(const char* path) {
  const size_t n = count.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    if (std::strcmp(entries[i].path, path) == 0) return &entries[i];
  }
  return nullptr;
}

template <class E>
const E* Board::Table<E>::find(const char* path) const {
  return const_cast<Table*>(this)->find(path);
}

template <class E>
template <class Fill>
E& Board::Table<E>::add(const std::string& path, Fill&& fill) {
  if (path.size() >= kMaxPath) throw std::length_error("vboard: path too long: " + path);
  if (E* existing = find(path.c_str())) {
    fill(*existing);
    return *existing;
  }
  const size_t n = count.load(std::memory_order_relaxed);
  if (n >= kMaxEntries) throw std::length_error("vboard: too many entries for " + path);
  E& e = entries[n];
  std::memcpy(e.path, path.c_str(), path.size() + 1);
  fill(e);
  count.store(n + 1, std::memory_order_release);
  return e;
}

std::atomic<int> Board::g_boards_made{0};

Board::Board() : Board(Options{}) {}

Board::Board(Options options) : keep_sandbox_(options.keep_sandbox), time_(options.time_scale) {
  char templ[] = "/tmp/vboard.XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("vboard: cannot create the sandbox");
  sandbox_ = templ;
  Board* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    throw std::logic_error("vboard: only one board at a time");
  }
  orv::sys::install_backend(this);
  g_boards_made.fetch_add(1);
}

Board::~Board() {
  time_.cancel_timers();
  orv::sys::install_backend(nullptr);
  g_current.store(nullptr);
  // Models stop their threads as they go; lines close their pty ends.
  for (size_t i = 0; i < lines_.count.load(); ++i) lines_.entries[i].line.reset();
  for (size_t i = 0; i < devices_.count.load(); ++i) devices_.entries[i].model.reset();
  if (!keep_sandbox_) ::nftw(sandbox_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

Board* Board::current() { return g_current.load(); }

std::string Board::sandbox_path(const std::string& board_path) const {
  if (board_path.empty() || board_path[0] != '/') return board_path;
  return sandbox_ + board_path;
}

void Board::write_file(const std::string& board_path, const std::string& contents) const {
  const std::string real = sandbox_path(board_path);
  make_parents(real);
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("vboard: cannot write " + real);
}

bool Board::read_file(const std::string& board_path, std::string& contents) const {
  std::ifstream in(sandbox_path(board_path), std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  contents = s.str();
  return true;
}

void Board::make_parents(const std::string& real_path) const {
  for (size_t pos = sandbox_.size() + 1; (pos = real_path.find('/', pos)) != std::string::npos;
       ++pos) {
    ::mkdir(real_path.substr(0, pos).c_str(), 0755);
  }
}

bool Board::map_path(const char* path, char* out, size_t size) const {
  const size_t base = path[0] == '/' ? sandbox_.size() : 0;
  const size_t len = std::strlen(path);
  if (base + len + 1 > size) return false;
  std::memcpy(out, sandbox_.data(), base);
  std::memcpy(out + base, path, len + 1);
  return true;
}

int Board::fail(int error) {
  errno = error;
  return -1;
}

Board::FdSlot* Board::slot(int fd) {
  return fd >= 0 && fd < kMaxFd ? &fds_[static_cast<size_t>(fd)] : nullptr;
}

// ---- Set-up -------------------------------------------------------------------------------

void Board::add_device(const std::string& path, std::shared_ptr<DeviceModel> model) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  devices_.add(path, [&](DeviceEntry& e) { e.model = std::move(model); });
}

DeviceModel* Board::device(const std::string& path) const {
  const DeviceEntry* e = devices_.find(path.c_str());
  return e ? e->model.get() : nullptr;
}

void Board::set_device_missing(const std::string& path, bool missing) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  DeviceEntry* e = devices_.find(path.c_str());
  if (e == nullptr) throw std::invalid_argument("vboard: no device " + path);
  e->missing.store(missing);
}

int Board::open_count(const std::string& path) const {
  const DeviceEntry* e = devices_.find(path.c_str());
  return e ? e->opens.load() : 0;
}

std::vector<std::string> Board::opened_devices() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < devices_.count.load(); ++i) {
    if (devices_.entries[i].total_opens.load() > 0) out.emplace_back(devices_.entries[i].path);
  }
  return out;
}

SerialLine& Board::add_serial_line(const std::string& path) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  LineEntry& e = lines_.add(path, [&](LineEntry& entry) {
    if (!entry.line) entry.line = std::make_unique<SerialLine>(path);
  });
  return *e.line;
}

SerialLine* Board::serial_line(const std::string& path) const {
  const LineEntry* e = lines_.find(path.c_str());
  return e ? e->line.get() : nullptr;
}

void Board::add_presence(const std::string& path, mode_t type, bool present) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  presence_.add(path, [&](PresenceEntry& e) {
    e.type = type;
    e.present.store(present);
  });
}

void Board::set_present(const std::string& path, bool present) {
  PresenceEntry* e = presence_.find(path.c_str());
  if (e == nullptr) {
    add_presence(path, S_IFREG, present);
    return;
  }
  e->present.store(present);
}

void Board::change_presence(const std::string& path, bool present) {
  set_present(path, present);
  raise_driver_signal(SIGIO);
}

bool Board::present(const std::string& path) const {
  const PresenceEntry* e = presence_.find(path.c_str());
  return e != nullptr && e->present.load();
}

void Board::add_passthrough(const std::string& path) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  passthrough_.add(path, [](Entry&) {});
}

std::vector<NodeRecord> Board::nodes() const {
  std::vector<NodeRecord> out;
  for (size_t i = 0; i < nodes_.count.load(); ++i) {
    const NodeEntry& e = nodes_.entries[i];
    if (e.live.load()) out.push_back({e.path, e.mode, e.device});
  }
  return out;
}

void Board::fail_mknod(const std::string& path, int error) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  nodes_.add(path, [&](NodeEntry& e) { e.failure.store(error); });
}

void Board::fail_open(const std::string& path, int error) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  open_faults_.add(path, [&](FaultEntry& e) { e.error.store(error); });
}

std::uint32_t Board::calls(SeamCall call) const {
  return calls_[static_cast<size_t>(call)].load(std::memory_order_relaxed);
}

int Board::raise_signal(int signal, uid_t sender_uid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = signal;
  // SI_USER is what a kill() carries, and its sender fields survive every translation of the
  // signal information (an emulator reads a queued SIGIO's fields as poll data, losing the
  // uid); but the kernel takes it only from the process's main thread. Other threads queue.
  const bool main_thread = ::syscall(SYS_gettid) == ::getpid();
  info.si_code = main_thread ? SI_USER : SI_QUEUE;
  info.si_pid = ::getpid();
  info.si_uid = sender_uid;
  return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, ::getpid(), signal, &info));
}

bool Board::raise_driver_signal(int signal, uid_t sender_uid) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0) return false;
  const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                       (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
  return handled && raise_signal(signal, sender_uid) == 0;
}

// ---- The seam -----------------------------------------------------------------------------

int Board::open(const char* path, int flags, mode_t mode) {
  count(SeamCall::kOpen);
  if (path == nullptr) return fail(EFAULT);
  // A passthrough path is the user's explicit choice: it wins over every model of the board.
  if (passthrough_.find(path) != nullptr) return ::open(path, flags, mode);
  if (const FaultEntry* f = open_faults_.find(path)) {
    if (const int error = f->error.load(); error != 0) return fail(error);
  }
  if (DeviceEntry* d = devices_.find(path)) {
    if (d->missing.load()) return fail(ENOENT);
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    FdSlot* s = slot(fd);
    if (s == nullptr) {
      if (fd >= 0) ::close(fd);
      return fail(EMFILE);
    }
    const int rc = d->model->on_open(fd, flags);
    if (rc < 0) {
      ::close(fd);
      return fail(-rc);
    }
    d->opens.fetch_add(1);
    d->total_opens.fetch_add(1);
    s->device.store(d);
    return fd;
  }
  if (LineEntry* l = lines_.find(path)) {
    if (!l->line->available()) return fail(ENOENT);
    const int fd = ::open(l->line->slave_name().c_str(), flags | O_NOCTTY, mode);
    if (FdSlot* s = slot(fd)) {
      s->line.store(l->line.get());
      l->line->note_open(fd);
    }
    return fd;
  }
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  if (flags & O_CREAT) make_parents(real);
  return ::open(real, flags, mode);
}

int Board::close(int fd) {
  count(SeamCall::kClose);
  if (FdSlot* s = slot(fd)) {
    if (DeviceEntry* d = s->device.exchange(nullptr)) {
      const int rc = d->model->on_close(fd);
      d->opens.fetch_sub(1);
      ::close(fd);
      return rc < 0 ? fail(-rc) : 0;
    }
    if (SerialLine* line = s->line.exchange(nullptr)) line->note_close();
  }
  return ::close(fd);
}

ssize_t Board::read(int fd, void* buf, size_t count) {
  this->count(SeamCall::kRead);
  FdSlot* s = slot(fd);
  DeviceEntry* d = s ? s->device.load() : nullptr;
  if (d == nullptr) return ::read(fd, buf, count);
  const ssize_t rc = d->model->on_read(fd, buf, count);
  return rc < 0 ? fail(static_cast<int>(-rc)) : rc;
}

ssize_t Board::write(int fd, const void* buf, size_t count) {
  this->count(SeamCall::kWrite);
  FdSlot* s = slot(fd);
  DeviceEntry* d = s ? s->device.load() : nullptr;
  if (d == nullptr) return ::write(fd, buf, count);
  const ssize_t rc = d->model->on_write(fd, buf, count);
  return rc < 0 ? fail(static_cast<int>(-rc)) : rc;
}

off_t Board::lseek(int fd, off_t offset, int whence) {
  count(SeamCall::kLseek);
  FdSlot* s = slot(fd);
  DeviceEntry* d = s ? s->device.load() : nullptr;
  if (d == nullptr) return ::lseek(fd, offset, whence);
  const off_t rc = d->model->on_lseek(fd, offset, whence);
  return rc < 0 ? fail(static_cast<int>(-rc)) : rc;
}

int Board::ioctl(int fd, unsigned long request, void* arg) {
  count(SeamCall::kIoctl);
  FdSlot* s = slot(fd);
  DeviceEntry* d = s ? s->device.load() : nullptr;
  if (d == nullptr) return ::ioctl(fd, request, arg);
  const int rc = d->model->on_ioctl(fd, request, arg);
  return rc < 0 ? fail(-rc) : rc;
}

// Serial lines and wake descriptors are real descriptors, so the system's poll serves them.
int Board::poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  this->count(SeamCall::kPoll);
  return ::poll(fds, count, timeout_ms);
}

int Board::stat(const char* path, struct ::stat* st) {
  count(SeamCall::kStat);
  if (path == nullptr || st == nullptr) return fail(EFAULT);
  if (passthrough_.find(path) != nullptr) return ::stat(path, st);
  if (const DeviceEntry* d = devices_.find(path)) {
    if (d->missing.load()) return fail(ENOENT);
    fill_stat(st, S_IFCHR | 0666, 0);
    return 0;
  }
  if (const LineEntry* l = lines_.find(path)) {
    if (!l->line->available()) return fail(ENOENT);
    fill_stat(st, S_IFCHR | 0666, 0);
    return 0;
  }
  if (const PresenceEntry* p = presence_.find(path)) {
    if (!p->present.load()) return fail(ENOENT);
    fill_stat(st, p->type | 0755, 0);
    return 0;
  }
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  const int rc = ::stat(real, st);
  const NodeEntry* n = nodes_.find(path);
  if (rc == 0 && n != nullptr && n->live.load()) {
    st->st_mode = n->mode;  // the sandbox holds a placeholder file; report the node made
    st->st_rdev = n->device;
  }
  return rc;
}

int Board::mknod(const char* path, mode_t mode, dev_t dev) {
  count(SeamCall::kMknod);
  if (path == nullptr) return fail(EFAULT);
  if (devices_.find(path) || lines_.find(path) || presence_.find(path) || passthrough_.find(path)) {
    return fail(EEXIST);
  }
  std::lock_guard<std::mutex> lock(setup_mutex_);
  NodeEntry* n = nodes_.find(path);
  if (n != nullptr && n->failure.load() != 0) return fail(n->failure.load());
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  make_parents(real);
  const int fd = ::open(real, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode & 07777);
  if (fd < 0) return -1;
  ::close(fd);
  nodes_.add(path, [&](NodeEntry& e) {
    e.mode = mode;
    e.device = dev;
    e.live.store(true);
  });
  return 0;
}

int Board::unlink(const char* path) {
  count(SeamCall::kUnlink);
  if (path == nullptr) return fail(EFAULT);
  if (devices_.find(path) || lines_.find(path) || presence_.find(path) || passthrough_.find(path)) {
    return fail(EPERM);
  }
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  const int rc = ::unlink(real);
  if (rc == 0) {
    if (NodeEntry* n = nodes_.find(path)) n->live.store(false);
  }
  return rc;
}

int Board::system(const char* command) {
  count(SeamCall::kSystem);
  return shell_.run(command);
}

int Board::nanosleep(const struct timespec* request, struct timespec* remain) {
  count(SeamCall::kNanosleep);
  return time_.nanosleep(request, remain);
}

int Board::tcgetattr(int fd, struct termios* settings) {
  count(SeamCall::kTcgetattr);
  return ::tcgetattr(fd, settings);
}

int Board::tcsetattr(int fd, int action, const struct termios* settings) {
  count(SeamCall::kTcsetattr);
  FdSlot* s = slot(fd);
  SerialLine* line = s ? s->line.load() : nullptr;
  if (line != nullptr && settings != nullptr) line->record_settings(*settings);
  return ::tcsetattr(fd, action, settings);
}

int Board::tcflush(int fd, int queue) {
  count(SeamCall::kTcflush);
  FdSlot* s = slot(fd);
  if (SerialLine* line = s ? s->line.load() : nullptr) line->record_flush(queue);
  return ::tcflush(fd, queue);
}

int Board::set_fifo_priority(pthread_t thread, int priority) {
  return time_.request_fifo_priority(thread, priority);
}

}  // namespace vboard
