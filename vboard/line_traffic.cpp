#include "vboard/line_traffic.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "vboard/thread_state.h"

namespace vboard {

LineTraffic::LineTraffic() : read_wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LineTraffic::~LineTraffic() {
  if (read_wake_fd_ >= 0) ::close(read_wake_fd_);
}

LineTraffic::Reader* LineTraffic::reader_of(pid_t tid) {
  for (Reader& r : readers_) {
    if (r.tid.load() == tid) return &r;
  }
  for (Reader& r : readers_) {
    pid_t empty = 0;
    if (r.tid.compare_exchange_strong(empty, tid)) return &r;
  }
  // All taken: a slot of a thread that has ended is free again (a driver restarted its task).
  for (Reader& r : readers_) {
    pid_t old = r.tid.load();
    if (old != 0 && thread_state(old) == ThreadState::kGone &&
        r.tid.compare_exchange_strong(old, tid)) {
      r.handling.store(false);
      return &r;
    }
  }
  return nullptr;
}

void LineTraffic::enter_wait() {
  waiting_.fetch_add(1);
  if (Reader* r = reader_of(current_thread_id())) r->handling.store(false);
  moves_.fetch_add(1);
}

void LineTraffic::leave_wait(ssize_t bytes_read, bool took_input) {
  // Marked before the wait ends, so a watcher never sees the thread neither waiting nor
  // handling while it still has input to handle.
  if (took_input) {
    if (Reader* r = reader_of(current_thread_id())) r->handling.store(true);
  }
  if (bytes_read > 0) {
    const auto count = static_cast<std::uint64_t>(bytes_read);
    // Never past what was written: bytes that survived a discard are not counted twice.
    std::uint64_t consumed = consumed_.load();
    std::uint64_t next;
    do {
      const std::uint64_t written = model_written_.load();
      next = consumed + count < written ? consumed + count : written;
      if (next < consumed) next = consumed;
    } while (!consumed_.compare_exchange_weak(consumed, next));
    if (read_wake_wanted_.exchange(false) && read_wake_fd_ >= 0) {
      const std::uint64_t one = 1;
      ssize_t ignored = ::write(read_wake_fd_, &one, sizeof one);
      (void)ignored;
    }
  }
  waiting_.fetch_sub(1);
  moves_.fetch_add(1);
}

void LineTraffic::output_discarded() { consumed_.store(model_written_.load()); }

std::uint64_t LineTraffic::unread_output() const {
  const std::uint64_t consumed = consumed_.load();
  const std::uint64_t written = model_written_.load();
  return written > consumed ? written - consumed : 0;
}

std::vector<pid_t> LineTraffic::handling_readers(pid_t except) const {
  std::vector<pid_t> out;
  for (const Reader& r : readers_) {
    const pid_t tid = r.tid.load();
    if (tid != 0 && tid != except && r.handling.load()) out.push_back(tid);
  }
  return out;
}

std::vector<pid_t> LineTraffic::known_readers(pid_t except) const {
  std::vector<pid_t> out;
  for (const Reader& r : readers_) {
    const pid_t tid = r.tid.load();
    if (tid != 0 && tid != except) out.push_back(tid);
  }
  return out;
}

void LineTraffic::forget(pid_t tid) {
  for (Reader& r : readers_) {
    pid_t expected = tid;
    if (r.tid.compare_exchange_strong(expected, 0)) r.handling.store(false);
  }
}

}  // namespace vboard
