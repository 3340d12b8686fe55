// The bytes that crossed a serial line between the API (on the slave) and a model (on the
// master), counted so that the board can tell at any moment whether output still waits for the
// API and whether a reader of the API is still handling what it just read. A text module uses
// this to hold board time back until the line is quiet (see virtual_time.h).
//
// The API's side is counted on the seam, from its read, write and poll calls, so every method
// used there is async-signal-safe: atomics and system calls only, no lock, no allocation.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vboard {

class LineTraffic {
 public:
  // Readers tracked by thread (a slot of a thread that has ended is taken again); a further
  // reader is counted as waiting but not tracked.
  static constexpr std::size_t kMaxReaders = 4;

  // ---- The API's side (the board calls these around its system calls on the slave).
  // The calling thread enters a read or a poll of the line: it has handled what it read before.
  void enter_wait();
  // ... and leaves it: after a read that returned `bytes_read` bytes, or after a poll that found
  // the line readable (`bytes_read` 0). Either way, with input the thread now handles it: a
  // poll is followed by the read.
  void leave_wait(ssize_t bytes_read, bool took_input);
  void api_wrote(std::size_t count) { api_written_.fetch_add(count); }

  // ---- The model's side.
  // Counted before the write, so no reader sees bytes that are not counted yet; the part that
  // did not go through is taken back after it.
  void model_wrote(std::size_t count) { model_written_.fetch_add(count); }
  void model_unwrote(std::size_t count) { model_written_.fetch_sub(count); }
  // The API discarded its unread input (TCIFLUSH): everything written so far counts as read.
  // Called under the lock that also covers the model's writes, so none slips in between.
  void output_discarded();

  // ---- Observations.
  std::uint64_t api_written() const { return api_written_.load(); }
  std::uint64_t model_written() const { return model_written_.load(); }
  // Written by the model and neither read by the API nor discarded.
  std::uint64_t unread_output() const;
  // Threads inside a read or poll of the line right now.
  int waiting_readers() const { return waiting_.load(); }
  // Counts every time a reader enters or leaves a wait: a watcher that reads it before and
  // after its look at the readers knows whether they stood still meanwhile.
  std::uint64_t reader_moves() const { return moves_.load(); }
  // Threads other than `except` that read bytes and have not come back to the line since.
  std::vector<pid_t> handling_readers(pid_t except) const;
  // Threads other than `except` that have read or polled the line at least once.
  std::vector<pid_t> known_readers(pid_t except) const;
  // Stops tracking a thread (it is gone).
  void forget(pid_t tid);

  // Asks for one wake-up of `read_wake_fd()` (an eventfd) at the next read that takes output:
  // a model that must not send before the API has read its last piece waits on it.
  void request_read_wake() { read_wake_wanted_.store(true); }
  int read_wake_fd() const { return read_wake_fd_; }

  LineTraffic();
  ~LineTraffic();
  LineTraffic(const LineTraffic&) = delete;
  LineTraffic& operator=(const LineTraffic&) = delete;

 private:
  struct Reader {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> handling{false};
  };
  Reader* reader_of(pid_t tid);  // finds or claims the calling thread's slot; null when full

  std::atomic<std::uint64_t> api_written_{0};
  std::atomic<std::uint64_t> model_written_{0};
  std::atomic<std::uint64_t> consumed_{0};  // read by the API or discarded
  std::atomic<int> waiting_{0};
  std::atomic<std::uint64_t> moves_{0};
  std::array<Reader, kMaxReaders> readers_{};
  const int read_wake_fd_;
  std::atomic<bool> read_wake_wanted_{false};
};

}  // namespace vboard
