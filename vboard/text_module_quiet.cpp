// The text-module engine's part in board time: when a sleeping thread of the API may let board
// time go on (see "Board time" in text_module.h).
#include <poll.h>

#include <algorithm>
#include <vector>

#include "vboard/text_module.h"
#include "vboard/thread_state.h"

namespace vboard {

bool TextModule::quiet(pid_t sleeper) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto busy = [this](const char* reason) {
    busy_reason_ = reason;
    return false;
  };
  if (line_gone_) return true;
  const LineTraffic& traffic = line_.traffic();
  const bool exact = line_.counts_exact();
  const bool input_unread =
      exact ? traffic.api_written() > input_taken_ : line_.readable_by_model() > 0;
  if (input_unread) return busy("input not yet read by the module");

  // The lock keeps the engine from writing, so from here on its output can only be taken by
  // the API, never grow: the checks on the API's side come first, and the engine's own work
  // (which a read can make deliverable) last. A reader can go round a whole wait meanwhile
  // (waiting, handling, waiting again) and slip between two looks: the looks count only when
  // the readers stood still.
  const std::uint64_t moves = traffic.reader_moves();
  const std::uint64_t unread = unread_output();
  // The pty's line discipline shows at most kTtyReadable bytes; more wait behind them.
  constexpr std::uint64_t kTtyReadable = 4095;
  const auto readable = static_cast<std::uint64_t>(line_.readable_by_api());
  if (exact && readable < std::min(unread, kTtyReadable)) {
    return busy("output on its way through the pty");
  }
  if (!output_.empty() && master_writable()) return busy("output the module has still to write");
  // Unread output holds board time only when someone will read it: a thread of the API that
  // waits on the line. A client that reads only between its own sleeps is not waited for.
  if ((unread > 0 || !output_.empty()) && traffic.waiting_readers() > 0) {
    return busy("output not yet read by the API");
  }
  // A reader task that is not waiting on the line right now but running (it has just started,
  // or finished with what it read) is on its way back to it: it will read the output.
  if (unread > 0 || !output_.empty()) {
    for (const pid_t reader : traffic.known_readers(sleeper)) {
      const ThreadState state = thread_state(reader);
      if (state == ThreadState::kGone) line_.traffic().forget(reader);
      if (state == ThreadState::kRunning &&
          std::find(ignored_readers_.begin(), ignored_readers_.end(), reader) ==
              ignored_readers_.end()) {
        return busy("a reader of the API is on its way back to the line");
      }
    }
  }
  for (const pid_t reader : traffic.handling_readers(sleeper)) {
    const ThreadState state = thread_state(reader);
    const auto ignored = std::find(ignored_readers_.begin(), ignored_readers_.end(), reader);
    if (state == ThreadState::kGone) {
      line_.traffic().forget(reader);
    } else if (state == ThreadState::kBlocked) {
      if (ignored != ignored_readers_.end()) ignored_readers_.erase(ignored);
    } else if (ignored == ignored_readers_.end()) {
      return busy("a reader of the API still handles what it read");
    }
  }
  if (traffic.reader_moves() != moves) return busy("a reader of the API moved while looked at");
  if (work_ready(now())) return busy("module work due");
  return true;
}

bool TextModule::master_writable() const {
  pollfd p{line_.master_fd(), POLLOUT, 0};
  return p.fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

void TextModule::board_time_advanced() { wake(); }

void TextModule::quiet_overdue(pid_t sleeper) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  note(std::string("board time went on without a quiet line: ") + busy_reason_);
  // A reader that never blocks is not waited for again until it has blocked once.
  std::vector<pid_t> readers = line_.traffic().handling_readers(sleeper);
  const std::vector<pid_t> known = line_.traffic().known_readers(sleeper);
  readers.insert(readers.end(), known.begin(), known.end());
  for (const pid_t reader : readers) {
    const bool running = thread_state(reader) == ThreadState::kRunning;
    if (running && std::find(ignored_readers_.begin(), ignored_readers_.end(), reader) ==
                       ignored_readers_.end()) {
      ignored_readers_.push_back(reader);
    }
  }
}

}  // namespace vboard
