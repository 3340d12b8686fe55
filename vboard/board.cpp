/*
 * Serves the program's system calls once the constructor installs the board as the orv::sys
 * backend. Path calls are normalised and then resolved in a fixed order. A passthrough path goes
 * to the real system, an open fault is returned as given, and a device model gets an eventfd
 * descriptor. A serial line opens its pty slave, a presence entry answers stat only, and every
 * other path lands in a sandbox directory. The FdSlot array records, per descriptor number, which
 * device or line owns it, so read, write, ioctl, poll and the terminal calls are routed there. The
 * tables only grow or refill under setup_mutex_, and lookups read them without a lock through a
 * release/acquire count.
 */
#include "vboard/board.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vboard {

namespace {

// The one live board: the constructor claims it by compare-exchange from null and the destructor
// clears it.
std::atomic<Board*> g_current{nullptr};

// nftw callback. FTW_DEPTH visits a directory's contents before the directory itself, so remove()
// finds it empty. FTW_PHYS removes symbolic links themselves, not their targets.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Only type, permission bits, device number and a link count of 1 are set; size, owner and times
// read as zero.
void fill_stat(struct ::stat* st, mode_t mode, dev_t rdev) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = mode;
  st->st_rdev = rdev;
  st->st_nlink = 1;
}

}  // namespace

template <class E>
E* Board::Table<E>::find(const char* path) {
  // The acquire load pairs with the release store in add(), so every entry below `n` is fully
  // filled. The scan is linear and returns the first match.
  const size_t n = count.load(std::memory_order_acquire);
  for (size_t i = 0; i < n; ++i) {
    if (std::strcmp(entries[i].path, path) == 0) return &entries[i];
  }
  return nullptr;
}

template <class E>
const E* Board::Table<E>::find(const char* path) const {
  // The const overload reuses the same scan.
  return const_cast<Table*>(this)->find(path);
}

template <class E>
template <class Fill>
E& Board::Table<E>::add(const std::string& path, Fill&& fill) {
  // The path and its terminator must fit in kMaxPath bytes.
  if (path.size() >= kMaxPath) throw std::length_error("vboard: path too long: " + path);
  // An existing path is refilled in place and the count is unchanged, so adding a path twice
  // updates it.
  if (E* existing = find(path.c_str())) {
    fill(*existing);
    return *existing;
  }
  // Relaxed is enough because every shown caller of add() holds setup_mutex_, so only one writer
  // moves the count.
  const size_t n = count.load(std::memory_order_relaxed);
  if (n >= kMaxEntries) throw std::length_error("vboard: too many entries for " + path);
  E& e = entries[n];
  std::memcpy(e.path, path.c_str(), path.size() + 1);
  fill(e);
  // Published only after the path and the fill are written, so a lock-free find never sees a
  // half-made entry.
  count.store(n + 1, std::memory_order_release);
  return e;
}

std::atomic<int> Board::g_boards_made{0};

Board::Board() : Board(Options{}) {}

Board::Board(Options options) : keep_sandbox_(options.keep_sandbox), time_(options.time_scale) {
  // Where temporary files go, as the user's TMPDIR says.
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used unless it is unset or empty. mkdtemp replaces the XXXXXX with a unique suffix.
  std::string templ =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vboard.XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("vboard: cannot create the sandbox in " + templ);
  }
  sandbox_ = templ;
  Board* expected = nullptr;
  if (!g_current.compare_exchange_strong(expected, this)) {
    throw std::logic_error("vboard: only one board at a time");
  }
  // From here on, the program's system calls reach this board.
  orv::sys::install_backend(this);
  g_boards_made.fetch_add(1);
}

Board::~Board() {
  // Timers stop and the backend is uninstalled before anything is torn down, so no new call
  // reaches the lines or models being destroyed. Lines go before devices, and the sandbox goes
  // last.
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
  // Room for a leading "/" and the terminator: "a" normalises to "/a", 3 bytes. ".." and "." only
  // shorten the result. Because the string was filled with '\0', the resize trims it to the
  // normalised length, so "../etc//x" maps to the sandbox plus "/etc/x".
  std::string normal(board_path.size() + 2, '\0');
  normalise(board_path.c_str(), normal.data(), normal.size());
  normal.resize(std::strlen(normal.data()));
  return sandbox_ + normal;
}

void Board::write_file(const std::string& board_path, const std::string& contents) const {
  const std::string real = sandbox_path(board_path);
  // Parent directories are made first. A failed write throws instead of returning.
  make_parents(real);
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("vboard: cannot write " + real);
}

bool Board::read_file(const std::string& board_path, std::string& contents) const {
  std::ifstream in(sandbox_path(board_path), std::ios::binary);
  // False when the file cannot be opened; print_board reads that as /var/orv.pid having been
  // removed.
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  contents = s.str();
  return true;
}

void Board::make_parents(const std::string& real_path) const {
  // Starts past the sandbox path and its "/", so only directories below the sandbox are made. For
  // sandbox S and "S/a/b/f" it calls mkdir on S/a and then S/a/b. Errors such as EEXIST are
  // ignored.
  for (size_t pos = sandbox_.size() + 1; (pos = real_path.find('/', pos)) != std::string::npos;
       ++pos) {
    ::mkdir(real_path.substr(0, pos).c_str(), 0755);
  }
}

// Resolves "." and ".." textually and collapses repeated slashes: "/dev/../var/./orv.pid" becomes
// "/var/orv.pid", and "/.." stays "/". Returns false when the result and its terminator would not
// fit in `size`.
bool Board::normalise(const char* path, char* out, size_t size) {
  if (size < 2) return false;
  size_t length = 1;  // out holds "/" and then "/"-separated components, no trailing "/"
  out[0] = '/';
  for (const char* p = path; *p != '\0';) {
    if (*p == '/') {
      ++p;
      continue;
    }
    const char* end = p;
    while (*end != '\0' && *end != '/') ++end;
    const auto n = static_cast<size_t>(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 1 && out[length - 1] != '/') --length;  // the root's parent is the root
      if (length > 1) --length;
    } else if (!(n == 1 && p[0] == '.')) {
      // The root already ends in "/", so the first component needs no separator.
      const size_t separator = length > 1 ? 1 : 0;
      // The + 1 keeps room for the terminator.
      if (length + separator + n + 1 > size) return false;
      if (separator != 0) out[length++] = '/';
      std::memcpy(out + length, p, n);
      length += n;
    }
    p = end;
  }
  out[length] = '\0';
  return true;
}

// Plain concatenation with no normalising; every caller passes a path that normalise() has already
// produced.
bool Board::map_path(const char* board_path, char* out, size_t size) const {
  const size_t len = std::strlen(board_path);
  if (sandbox_.size() + len + 1 > size) return false;
  std::memcpy(out, sandbox_.data(), sandbox_.size());
  std::memcpy(out + sandbox_.size(), board_path, len + 1);
  return true;
}

const Board::PassthroughEntry* Board::passthrough(const char* path, bool writes) const {
  const PassthroughEntry* e = passthrough_.find(path);
  // Matched against the path exactly as given, before normalising. A read-only entry is refused
  // for writing access, and the call then falls through to the board's own tables.
  return e != nullptr && !(writes && e->read_only) ? e : nullptr;
}

int Board::fail(int error) {
  errno = error;
  return -1;
}

Board::FdSlot* Board::slot(int fd) {
  // A descriptor outside 0 to kMaxFd - 1 has no slot, and the real system serves it.
  return fd >= 0 && fd < kMaxFd ? &fds_[static_cast<size_t>(fd)] : nullptr;
}

// ---- Set-up -------------------------------------------------------------------------------

void Board::add_device(const std::string& path, std::shared_ptr<DeviceModel> model) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  // Adding a path again replaces its model.
  devices_.add(path, [&](DeviceEntry& e) { e.model = std::move(model); });
}

DeviceModel* Board::device(const std::string& path) const {
  const DeviceEntry* e = devices_.find(path.c_str());
  return e ? e->model.get() : nullptr;
}

void Board::set_device_missing(const std::string& path, bool missing) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  DeviceEntry* e = devices_.find(path.c_str());
  // Throws for a path never added. A missing device keeps its entry, but open and stat report
  // ENOENT.
  if (e == nullptr) throw std::invalid_argument("vboard: no device " + path);
  e->missing.store(missing);
}

int Board::open_count(const std::string& path) const {
  const DeviceEntry* e = devices_.find(path.c_str());
  // `opens` counts the descriptors open now and drops on close; opened_devices uses `total_opens`,
  // which only grows.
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
    // A second add of the same path keeps the existing line.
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
    // An unknown path is registered as a regular file.
    add_presence(path, S_IFREG, present);
    return;
  }
  e->present.store(present);
}

void Board::change_presence(const std::string& path, bool present) {
  set_present(path, present);
  // The SIGIO is raised only if the program has a handler for it (raise_driver_signal).
  raise_driver_signal(SIGIO);
}

bool Board::present(const std::string& path) const {
  const PresenceEntry* e = presence_.find(path.c_str());
  return e != nullptr && e->present.load();
}

void Board::add_passthrough(const std::string& path) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  // Adding again rewrites the read-only flag.
  passthrough_.add(path, [](PassthroughEntry& e) { e.read_only = false; });
}

void Board::add_read_only_passthrough(const std::string& path) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  passthrough_.add(path, [](PassthroughEntry& e) { e.read_only = true; });
}

std::vector<NodeRecord> Board::nodes() const {
  std::vector<NodeRecord> out;
  for (size_t i = 0; i < nodes_.count.load(); ++i) {
    const NodeEntry& e = nodes_.entries[i];
    // Only live nodes are listed: unlink clears `live`, and an entry made by fail_mknod alone is
    // never live.
    if (e.live.load()) out.push_back({e.path, e.mode, e.device});
  }
  return out;
}

void Board::fail_mknod(const std::string& path, int error) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  // mknod returns this error for the path before it creates anything.
  nodes_.add(path, [&](NodeEntry& e) { e.failure.store(error); });
}

void Board::fail_open(const std::string& path, int error) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  open_faults_.add(path, [&](FaultEntry& e) { e.error.store(error); });
}

void Board::fail_close(const std::string& path, int error) {
  std::lock_guard<std::mutex> lock(setup_mutex_);
  close_faults_.add(path, [&](FaultEntry& e) { e.error.store(error); });
}

int Board::CountedFault::take() {
  // The compare-exchange loop takes one from `remaining` unless it is already zero; a failed
  // exchange reloads `left`. With times = 2, two calls get the error and later calls get 0.
  unsigned left = remaining.load();
  while (left > 0 && !remaining.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0 ? error.load() : 0;
}

void Board::fail_thread_creation(int error, unsigned times) {
  thread_fault_.error.store(error);
  thread_fault_.remaining.store(times);
}

void Board::fail_semaphore_creation(int error, unsigned times) {
  semaphore_fault_.error.store(error);
  semaphore_fault_.remaining.store(times);
}

std::uint32_t Board::calls(SeamCall call) const {
  return calls_[static_cast<size_t>(call)].load(std::memory_order_relaxed);
}

int Board::raise_signal(int signal, uid_t sender_uid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = signal;
  // What a driver's signal carries: the kernel as its origin. No other process can queue that
  // code (the kernel refuses it), only the process itself, and only when it names the calling
  // thread; the signal still goes to the whole process. An emulator keeps a kernel signal's
  // sender fields as they are (a queued SIGIO's would be read as poll data), so the uid
  // survives under qemu too.
  info.si_code = SI_KERNEL;
  info.si_pid = 0;
  info.si_uid = sender_uid;
  const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
  // Returns 0, or -1 with errno as the system call sets it.
  return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, self, signal, &info));
}

bool Board::raise_driver_signal(int signal, uid_t sender_uid) {
  struct sigaction current {};
  // Only a caught signal is raised. With the default or ignored disposition nothing is sent and
  // false is returned, so a default action never fires.
  if (sigaction(signal, nullptr, &current) != 0) return false;
  const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                       (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
  return handled && raise_signal(signal, sender_uid) == 0;
}

// ---- The seam -----------------------------------------------------------------------------

int Board::open(const char* path, int flags, mode_t mode) {
  // Counted before any check, so calls that fail are counted too.
  count(SeamCall::kOpen);
  if (path == nullptr) return fail(EFAULT);
  if (path[0] == '\0') return fail(ENOENT);
  // A passthrough path is the user's explicit choice: it wins over every model of the board.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  if (passthrough(path, writes) != nullptr) return ::open(path, flags, mode);
  char board_path[PATH_MAX];
  if (!normalise(path, board_path, sizeof board_path)) return fail(ENAMETOOLONG);
  // From here on, every lookup uses the normalised path.
  path = board_path;
  if (const FaultEntry* f = open_faults_.find(path)) {
    // A fault entry holding 0 has no effect.
    if (const int error = f->error.load(); error != 0) return fail(error);
  }
  if (DeviceEntry* d = devices_.find(path)) {
    if (d->missing.load()) return fail(ENOENT);
    // The eventfd gives the model's descriptor a real, unused number that poll can watch. It also
    // cannot clash with the program's other descriptors.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    FdSlot* s = slot(fd);
    // A number beyond the slot table is closed and reported as EMFILE. A failed eventfd (fd -1)
    // also reports EMFILE.
    if (s == nullptr) {
      if (fd >= 0) ::close(fd);
      return fail(EMFILE);
    }
    const int rc = d->model->on_open(fd, flags);
    // The model refuses by returning a negative errno; the eventfd is then closed and errno is set
    // to that value.
    if (rc < 0) {
      ::close(fd);
      return fail(-rc);
    }
    d->opens.fetch_add(1);
    d->total_opens.fetch_add(1);
    // The slot is set last, so reads and writes reach the model only after the open has succeeded
    // and been counted.
    s->device.store(d);
    return fd;
  }
  if (LineEntry* l = lines_.find(path)) {
    if (!l->line->available()) return fail(ENOENT);
    // O_NOCTTY keeps the pty from becoming a controlling terminal. A failed open returns -1 with
    // the system's errno, and slot(-1) is null.
    const int fd = ::open(l->line->slave_name().c_str(), flags | O_NOCTTY, mode);
    if (FdSlot* s = slot(fd)) {
      s->line.store(l->line.get());
      l->line->note_open(fd);
    }
    return fd;
  }
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  // Creating a file makes any missing parent directories in the sandbox.
  if (flags & O_CREAT) make_parents(real);
  return ::open(real, flags, mode);
}

int Board::close(int fd) {
  count(SeamCall::kClose);
  if (FdSlot* s = slot(fd)) {
    // The exchange gives the close to one caller only. The model's on_close runs before the
    // eventfd is closed. The descriptor is released even when a close fault or a model error is
    // then reported.
    if (DeviceEntry* d = s->device.exchange(nullptr)) {
      const int rc = d->model->on_close(fd);
      d->opens.fetch_sub(1);
      ::close(fd);
      if (const FaultEntry* f = close_faults_.find(d->path)) {
        if (const int error = f->error.load(); error != 0) return fail(error);
      }
      return rc < 0 ? fail(-rc) : 0;
    }
    // A line's descriptor is a real pty descriptor, so it falls through to the system's close.
    if (SerialLine* line = s->line.exchange(nullptr)) line->note_close();
  }
  return ::close(fd);
}

ssize_t Board::read(int fd, void* buf, size_t count) {
  this->count(SeamCall::kRead);
  FdSlot* s = slot(fd);
  // Lines are checked before devices. A descriptor with no slot, or one owned by neither, goes to
  // the system.
  if (SerialLine* line = s ? s->line.load() : nullptr) return line->api_read(fd, buf, count);
  DeviceEntry* d = s ? s->device.load() : nullptr;
  if (d == nullptr) return ::read(fd, buf, count);
  const ssize_t rc = d->model->on_read(fd, buf, count);
  // A negative errno from the model becomes -1 with errno set, as the system would report it.
  return rc < 0 ? fail(static_cast<int>(-rc)) : rc;
}

ssize_t Board::write(int fd, const void* buf, size_t count) {
  this->count(SeamCall::kWrite);
  FdSlot* s = slot(fd);
  if (SerialLine* line = s ? s->line.load() : nullptr) return line->api_write(fd, buf, count);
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

// Serial lines and wake descriptors are real descriptors, so the system's poll serves them. A
// thread polling a line counts as one of its readers waiting (line_traffic.h).
int Board::poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  this->count(SeamCall::kPoll);
  // The lines are looked up once, so a close during the poll cannot unbalance the count.
  constexpr nfds_t kTracked = 8;
  SerialLine* lines[kTracked] = {};
  // Only the first eight entries are tracked: later ones are still polled but are not counted as
  // waiting readers. A null `fds` tracks none.
  const nfds_t tracked = fds == nullptr ? 0 : std::min(count, kTracked);
  for (nfds_t i = 0; i < tracked; ++i) {
    FdSlot* s = slot(fds[i].fd);
    lines[i] = s != nullptr ? s->line.load() : nullptr;
    if (lines[i] != nullptr) lines[i]->api_poll_begin();
  }
  const int rc = ::poll(fds, count, timeout_ms);
  // Saved because the lines' api_poll_end calls could change errno before the caller reads it.
  const int saved = errno;
  for (nfds_t i = 0; i < tracked; ++i) {
    // A line counts as readable only when poll returned a positive count and its entry has POLLIN.
    if (lines[i] != nullptr) lines[i]->api_poll_end(rc > 0 && (fds[i].revents & POLLIN) != 0);
  }
  errno = saved;
  return rc;
}

int Board::stat(const char* path, struct ::stat* st) {
  count(SeamCall::kStat);
  if (path == nullptr || st == nullptr) return fail(EFAULT);
  if (path[0] == '\0') return fail(ENOENT);
  // Board paths resolve in the same order as in open(), but stat has no fault table.
  if (passthrough(path, false) != nullptr) return ::stat(path, st);
  char board_path[PATH_MAX];
  if (!normalise(path, board_path, sizeof board_path)) return fail(ENAMETOOLONG);
  path = board_path;
  if (const DeviceEntry* d = devices_.find(path)) {
    if (d->missing.load()) return fail(ENOENT);
    // The model gives the file type, with 0666 permissions; the device number is 0.
    fill_stat(st, d->model->file_type() | 0666, 0);
    return 0;
  }
  if (const LineEntry* l = lines_.find(path)) {
    if (!l->line->available()) return fail(ENOENT);
    fill_stat(st, S_IFCHR | 0666, 0);
    return 0;
  }
  if (const PresenceEntry* p = presence_.find(path)) {
    if (!p->present.load()) return fail(ENOENT);
    // A presence entry reports its registered type with 0755 permissions.
    fill_stat(st, p->type | 0755, 0);
    return 0;
  }
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  const int rc = ::stat(real, st);
  const NodeEntry* n = nodes_.find(path);
  // The sandbox holds a plain file for a node made by mknod, so its stat is overridden with the
  // mode and device number mknod was given.
  if (rc == 0 && n != nullptr && n->live.load()) {
    st->st_mode = n->mode;  // the sandbox holds a placeholder file; report the node made
    st->st_rdev = n->device;
  }
  return rc;
}

int Board::mknod(const char* path, mode_t mode, dev_t dev) {
  count(SeamCall::kMknod);
  if (path == nullptr) return fail(EFAULT);
  if (path[0] == '\0') return fail(ENOENT);
  // A passthrough path counts as already existing.
  if (passthrough(path, true) != nullptr) return fail(EEXIST);
  char board_path[PATH_MAX];
  if (!normalise(path, board_path, sizeof board_path)) return fail(ENAMETOOLONG);
  path = board_path;
  if (devices_.find(path) || lines_.find(path) || presence_.find(path)) return fail(EEXIST);
  // Held across the fault check, the file creation and nodes_.add, which all setup additions
  // require.
  std::lock_guard<std::mutex> lock(setup_mutex_);
  NodeEntry* n = nodes_.find(path);
  if (n != nullptr && n->failure.load() != 0) return fail(n->failure.load());
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  make_parents(real);
  // O_EXCL fails with EEXIST when the placeholder already exists. Only the permission bits of
  // `mode` reach the file.
  const int fd = ::open(real, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode & 07777);
  if (fd < 0) return -1;
  ::close(fd);
  // Registered only after the placeholder exists. A repeated mknod after an unlink reuses the
  // entry and makes it live again.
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
  if (path[0] == '\0') return fail(ENOENT);
  if (passthrough(path, true) != nullptr) return fail(EPERM);
  char board_path[PATH_MAX];
  if (!normalise(path, board_path, sizeof board_path)) return fail(ENAMETOOLONG);
  path = board_path;
  // Paths owned by the board's models, lines and presence entries cannot be removed.
  if (devices_.find(path) || lines_.find(path) || presence_.find(path)) return fail(EPERM);
  char real[PATH_MAX];
  if (!map_path(path, real, sizeof real)) return fail(ENAMETOOLONG);
  const int rc = ::unlink(real);
  if (rc == 0) {
    // The entry stays in the table; clearing `live` hides it from nodes() and stops stat's
    // override.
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
  // Sleeps go through the board's clock, which scales them by its time scale.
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
  // Settings on a line are recorded before the real call applies them, so they are recorded even
  // if that call fails.
  if (line != nullptr && settings != nullptr) line->record_settings(*settings);
  return ::tcsetattr(fd, action, settings);
}

int Board::tcflush(int fd, int queue) {
  count(SeamCall::kTcflush);
  FdSlot* s = slot(fd);
  // A flush on a line is routed to the line itself.
  if (SerialLine* line = s ? s->line.load() : nullptr) return line->api_flush(fd, queue);
  return ::tcflush(fd, queue);
}

int Board::set_fifo_priority(pthread_t thread, int priority) {
  // Not counted as a seam call; the board's clock handles the request.
  return time_.request_fifo_priority(thread, priority);
}

int Board::create_thread(pthread_t* handle, const pthread_attr_t* attributes, void* (*body)(void*),
                         void* argument) {
  // An injected error is returned as the error number, as pthread_create reports errors, while
  // init_semaphore reports its errors through fail() as -1 with errno.
  if (const int error = thread_fault_.take(); error != 0) return error;
  return pthread_create(handle, attributes, body, argument);
}

int Board::init_semaphore(sem_t* semaphore, unsigned value) {
  if (const int error = semaphore_fault_.take(); error != 0) return fail(error);
  return sem_init(semaphore, 0, value);
}

}  // namespace vboard
