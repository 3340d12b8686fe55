// The text-module engine: its thread, the input it reads and the output it schedules.
#include "vboard/text_module.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vboard {

namespace {

// read_input reads the master in pieces of this size and loops until the read would block, so this
// bounds only the stack buffer, not how much one wake takes in.
constexpr std::size_t kReadChunk = 4096;
// How long `hang_up_line` waits for the engine's thread: it only has to get the processor.
constexpr std::chrono::seconds kHangUpWait{5};

// Reads a wake descriptor until it would block, resetting its counter so the next poll waits
// again; wake_fd_ is created non-blocking, so the loop ends on EAGAIN.
void drain(int event_fd) {
  std::uint64_t count = 0;
  while (::read(event_fd, &count, sizeof count) > 0) {
  }
}

// Example: text "AT\r" with end "\r" compares only the last byte and matches; a text shorter than
// `end` never matches.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TextModule::TextModule(SerialLine& line, VirtualTime& time, Options options)
    : line_(line),
      time_(time),
      options_(std::move(options)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      echo_(options_.echo),
      default_remote_(std::make_shared<BufferRemote>()),
      transcript_(options_.name, options_.transcript_limit) {
  // An empty terminator is refused because ends_with would then match after every byte, turning
  // each byte into a command line.
  if (options_.terminator.empty()) throw std::invalid_argument("vboard: a command terminator");
  if (wake_fd_ < 0) throw std::runtime_error("vboard: cannot create the text module's wake");
  // The default escape handler leaves data mode with the link still open, then answers
  // `escape_answer` unless it is empty.
  escape_handler_ = [this](Context& c) {
    c.leave_data_mode();
    if (!options_.escape_answer.empty()) c.line(options_.escape_answer);
  };
  // The default hang-up report is one framed line, and nothing at all when `hang_up_answer` is
  // empty.
  hang_up_handler_ = [this](Context& c) {
    if (!options_.hang_up_answer.empty()) c.line(options_.hang_up_answer);
  };
  // The engine's thread never blocks on the line: it keeps reading while the API does not.
  if (const int master = line_.master_fd(); master >= 0) {
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  // Bytes the API wrote before the engine came are still to be read.
  const std::uint64_t written = line_.traffic().api_written();
  // What the API wrote but the pty still holds is read later and counted then. Example: 10 bytes
  // written and 4 pending start `input_taken_` at 6.
  const auto pending = static_cast<std::uint64_t>(line_.readable_by_model());
  // Clamped so that more readable bytes than the written count cannot wrap the unsigned
  // subtraction.
  input_taken_ = written > pending ? written - pending : 0;
  // The guard time before a first escape counts from the engine's start.
  last_input_ = now();
  // The engine joins board time before its thread starts, and the destructor leaves it first.
  time_.attach(this);
  // The thread is made last because serve starts at once and reads the state set above.
  thread_ = std::make_unique<ModelThread>([this](int stop_fd) { serve(stop_fd); });
}

TextModule::~TextModule() {
  // Next the thread is stopped, so the link is closed under the lock with no step still running.
  time_.detach(this);  // first: no sleeper asks a module that is going
  thread_.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    close_link_now("the module went away");
  }
  ::close(wake_fd_);
}

// ---- Set-up and test controls -----------------------------------------------------------

void TextModule::on(const std::string& command, Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A second handler for the same command replaces the first.
  exact_[command] = std::move(handler);
}

void TextModule::on_prefix(const std::string& prefix, Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Prefixes are keyed by their text, so registering the same prefix again replaces its handler.
  prefixes_[prefix] = std::move(handler);
}

void TextModule::on_unknown(Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  unknown_ = std::move(handler);
}

void TextModule::on_escape(Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  escape_handler_ = std::move(handler);
}

void TextModule::on_remote_hang_up(Handler handler) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  hang_up_handler_ = std::move(handler);
}

void TextModule::set_echo(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  echo_ = on;
}

void TextModule::set_escape_enabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  escape_enabled_ = on;
}

bool TextModule::echo() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return echo_;
}

void TextModule::set_remote(std::shared_ptr<RemoteEndpoint> endpoint) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  next_remote_ = std::move(endpoint);
}

void TextModule::override_answer(const Match& command, const Override& how, int times) {
  // A count of zero adds no rule; kForever (-1) is stored as it is.
  if (times == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  overrides_.push_back({command, how, times});
}

void TextModule::clear_overrides() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  overrides_.clear();
}

void TextModule::send_line(const std::string& text, std::chrono::nanoseconds in) {
  send_raw(frame(text), in);
}

void TextModule::send_raw(const std::string& bytes, std::chrono::nanoseconds in) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Step step;
  step.offset_ns = in.count();
  step.bytes = bytes;
  // This is a one-step chain that is not a command, so commands taken up meanwhile never wait for
  // it. Its step is due `in` after now.
  add_chain({std::move(step)}, now(), false);
}

void TextModule::send_line_after(const Match& command, const std::string& text,
                                 std::chrono::nanoseconds delay, int times) {
  // A count of zero adds no rule.
  if (times == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  after_rules_.push_back({command, text, delay, times});
}

void TextModule::post(Handler action, std::chrono::nanoseconds in) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Step step;
  step.kind = Step::Kind::kCall;
  step.offset_ns = in.count();
  step.call = std::move(action);
  // The action runs as a call step, with the engine's lock held, on the engine's thread when it
  // comes due.
  add_chain({std::move(step)}, now(), false);
}

void TextModule::hang_up_line() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // On the engine's thread the line goes at once, since waiting here would block the thread that
  // has to do it.
  if (on_engine_thread()) {
    hang_up_line_now();
    return;
  }
  // The engine's thread may be waiting on the master: only it may close it.
  hang_up_requested_ = true;
  wake();
  // The wait ends when the engine sets `line_gone_`, or after kHangUpWait even if it has not.
  changed_.wait_for(lock, kHangUpWait, [&] { return line_gone_; });
}

bool TextModule::data_mode() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return data_mode_;
}

bool TextModule::link_open() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return link_ != nullptr;
}

bool TextModule::line_hung_up() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return line_gone_;
}

std::vector<std::string> TextModule::commands() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return commands_;
}

bool TextModule::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // The wait is in real time, and the count is of lines taken up, not of lines received.
  return changed_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

int TextModule::escapes_taken() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return escapes_taken_;
}

Transcript TextModule::transcript() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return transcript_;
}

// ---- The engine's thread ----------------------------------------------------------------

void TextModule::serve(int stop_fd) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // This is set under the lock so that on_engine_thread sees it. Until then the id is the
    // default one, which matches no running thread.
    thread_id_ = std::this_thread::get_id();
  }
  for (;;) {
    // Slot 0 starts at -1, which poll skips, so the master is watched only while the line exists.
    pollfd fds[4] = {{-1, POLLIN, 0},
                     {stop_fd, POLLIN, 0},
                     {wake_fd_, POLLIN, 0},
                     {line_.traffic().read_wake_fd(), POLLIN, 0}};
    int timeout_ms = -1;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      const Moment at = now();
      if (!line_gone_) fds[0].fd = line_.master_fd();
      // POLLOUT is asked for only while bytes wait for room, so a writable pty does not spin the
      // loop.
      if (!output_.empty()) fds[0].events |= POLLOUT;
      // The timeout is 0 when something can run now. Otherwise it lasts until the soonest
      // real-time due step, or stays unbounded.
      timeout_ms = work_ready(at) ? 0 : real_timeout_ms(at);
    }
    // A poll error other than EINTR ends the thread.
    if (::poll(fds, 4, timeout_ms) < 0 && errno != EINTR) return;
    // A stop request wins over any work that is pending.
    if (fds[1].revents != 0) return;
    if (fds[2].revents != 0) drain(wake_fd_);
    if (fds[3].revents != 0) drain(fds[3].fd);

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The hang-up is done before reading, so nothing is read from a line that is going away.
    if (hang_up_requested_) hang_up_line_now();
    if (!line_gone_) read_input();
    const Moment at = now();
    run_ready(at);
    // A piece waits for the API to read what went before it: be woken by that read. Asked
    // after the check, so a read in between shows as work at the top of the loop.
    if (waiting_for_read(at)) line_.traffic().request_read_wake();
  }
}

void TextModule::read_input() {
  char buffer[kReadChunk];
  for (;;) {
    const int master = line_.master_fd();
    if (master < 0) return;
    // The master was made non-blocking in the constructor, so this read returns EAGAIN instead of
    // waiting.
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      take_input(std::string(buffer, static_cast<std::size_t>(n)), now());
      continue;
    }
    // A read of 0, EAGAIN or any other error ends this round of reading.
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: everything read
  }
}

void TextModule::take_input(const std::string& bytes, const Moment& at) {
  // The bytes are recorded before they are handled, so the transcript shows the input ahead of any
  // answer it causes.
  record(TranscriptEntry::Kind::kFromApi, bytes);
  if (data_mode_) {
    data_input(bytes, at);
  } else {
    command_input(bytes, at);
  }
  // The bytes count as taken only after they are handled, which keeps them pending until then.
  input_taken_ += bytes.size();
}

void TextModule::command_input(const std::string& bytes, const Moment& at) {
  const std::string& terminator = options_.terminator;
  std::string echoed;
  for (const char c : bytes) {
    // Echo copies every byte, ignored and terminator bytes included. Example: with terminator "\r"
    // and ignored "\n", "AT\r\n" echoes 4 bytes and queues "AT".
    if (echo_) echoed += c;
    if (options_.ignored.find(c) != std::string::npos) continue;
    line_buffer_ += c;
    if (ends_with(line_buffer_, terminator)) {
      line_buffer_.resize(line_buffer_.size() - terminator.size());
      if (dropping_line_) {
        dropping_line_ = false;
      } else if (!line_buffer_.empty()) {
        waiting_.push_back(line_buffer_);
      }
      line_buffer_.clear();
    } else if (line_buffer_.size() >= options_.max_line + terminator.size()) {
      // Bounded: keep only what could still be the start of a terminator.
      if (!dropping_line_) {
        note("command line longer than " + std::to_string(options_.max_line) + " bytes: dropped");
      }
      // Dropping lasts until the next terminator, which ends the long line without queuing it, and
      // the note is written only once per line.
      dropping_line_ = true;
      line_buffer_.erase(0, line_buffer_.size() - (terminator.size() - 1));
    }
  }
  if (!echoed.empty()) {
    Step step;
    step.bytes = std::move(echoed);
    // The echo is one chain due now that is not a command, so it neither waits for an answer nor
    // holds one up.
    add_chain({std::move(step)}, at, false);
  }
}

void TextModule::run_ready(const Moment& at) {
  for (;;) {
    // Once the line is gone, every pending answer, command and byte is discarded, and the loop
    // stops.
    if (line_gone_) {
      chains_.clear();
      waiting_.clear();
      command_running_ = false;
      output_.clear();
      return;
    }
    dispatch_commands(at);
    const auto chain = next_ready(at);
    if (chain == chains_.end()) {
      // Everything due is in `output_`: one write, so an answer reaches the API in one piece.
      if (output_.empty() || !flush_output()) return;
      continue;
    }
    // The step is moved out before it runs because a call step inserts new steps at the front of
    // its chain.
    Step step = std::move(chain->steps.front());
    chain->steps.pop_front();
    run_step(*chain, step);
    if (chain->steps.empty()) {
      // When a command's chain ends, dispatch_commands may take up the next waiting line.
      if (chain->command) command_running_ = false;
      chains_.erase(chain);
    }
  }
}

void TextModule::run_step(Chain& chain, Step& step) {
  if (step.kind == Step::Kind::kCall) {
    Context context(*this, chain.line, chain.argument);
    step.call(context);
    // What the step adds goes out from its moment on, before the rest of its chain.
    for (Step& added : context.steps_) added.offset_ns += step.offset_ns;
    chain.steps.insert(chain.steps.begin(), std::make_move_iterator(context.steps_.begin()),
                       std::make_move_iterator(context.steps_.end()));
    return;
  }
  // Remote data of a link that has since closed is dropped and noted rather than written.
  if (chain.link != 0 && !link_is_open(chain.link)) {
    note("remote data for a closed link dropped (" + std::to_string(step.bytes.size()) + " bytes)");
    return;
  }
  output_ += step.bytes;
  // A piece is written alone at once, so the bytes that follow wait until the API has read it.
  if (step.own_read) flush_output();  // alone: the next piece waits until this one is read
}

bool TextModule::flush_output() {
  while (!output_.empty()) {
    const ssize_t n = line_.model_write(output_.data(), output_.size());
    if (n > 0) {
      const auto written = static_cast<std::size_t>(n);
      // Only the bytes actually written are recorded, so a partial write leaves the rest to be
      // recorded later.
      record(TranscriptEntry::Kind::kToApi, output_.substr(0, written));
      output_.erase(0, written);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    // Any other write failure discards all pending output and returns true, so the caller carries
    // on.
    note("output lost: the line cannot be written (" + std::to_string(output_.size()) + " bytes)");
    output_.clear();
  }
  return true;
}

// ---- Scheduling -------------------------------------------------------------------------

TextModule::Moment TextModule::now() const { return {time_.now_ns(), Clock::now()}; }

bool TextModule::elapsed(const Moment& from, const Moment& to, std::int64_t ns) const {
  // A delay ends when board time covers it or, at a scale above 0, when real time reaches delay x
  // scale. Example: 300 ms at scale 0.5 ends after 150 ms of real time.
  if (to.board_ns - from.board_ns >= ns) return true;
  const double scale = time_.scale();
  if (scale <= 0.0) return false;
  const auto real = std::chrono::nanoseconds(std::llround(static_cast<double>(ns) * scale));
  return to.real - from.real >= real;
}

bool TextModule::step_due(const Chain& chain, const Moment& at) const {
  return elapsed(chain.start, at, chain.steps.front().offset_ns);
}

std::uint64_t TextModule::unread_output() const {
  // Exact byte counts are used when the line keeps them; otherwise the count is what the API could
  // read now.
  if (line_.counts_exact()) return line_.traffic().unread_output();
  return static_cast<std::uint64_t>(line_.readable_by_api());
}

bool TextModule::step_deliverable(const Chain& chain) const {
  const Step& step = chain.steps.front();
  // Remote data for an open link waits while the module is in command mode.
  if (chain.link != 0 && link_is_open(chain.link) && !data_mode_) return false;
  if (step.kind == Step::Kind::kWrite && step.own_read) {
    // A piece goes only when nothing is pending in `output_` and the API has read everything
    // before it.
    return output_.empty() && unread_output() == 0;
  }
  return true;
}

std::list<TextModule::Chain>::iterator TextModule::next_ready(const Moment& at) {
  auto best = chains_.end();
  std::int64_t best_due = 0;
  for (auto it = chains_.begin(); it != chains_.end(); ++it) {
    if (it->steps.empty() || !step_due(*it, at) || !step_deliverable(*it)) continue;
    // Ready chains are ordered by board due time, even when a step became due through real time.
    // Ties go to the older chain.
    const std::int64_t due = it->start.board_ns + it->steps.front().offset_ns;
    if (best == chains_.end() || due < best_due || (due == best_due && it->order < best->order)) {
      best = it;
      best_due = due;
    }
  }
  return best;
}

bool TextModule::work_ready(const Moment& at) const {
  // A hang-up request counts as work even after the line is gone.
  if (hang_up_requested_) return true;
  if (line_gone_) return false;
  if (!command_running_ && !waiting_.empty()) return true;
  for (const Chain& chain : chains_) {
    if (!chain.steps.empty() && step_due(chain, at) && step_deliverable(chain)) return true;
  }
  return false;
}

bool TextModule::waiting_for_read(const Moment& at) const {
  for (const Chain& chain : chains_) {
    if (chain.steps.empty() || !chain.steps.front().own_read) continue;
    // Here a piece is due, but it waits only for the API to read.
    if (step_due(chain, at) && !step_deliverable(chain)) return true;
  }
  return false;
}

int TextModule::real_timeout_ms(const Moment& at) const {
  const double scale = time_.scale();
  // Steps already overdue are skipped below, because work_ready accounts for them.
  if (scale <= 0.0) return -1;  // only board time moves steps on: its advance wakes us
  std::int64_t soonest_ns = -1;
  for (const Chain& chain : chains_) {
    if (chain.steps.empty()) continue;
    const auto real_offset = std::chrono::nanoseconds(
        std::llround(static_cast<double>(chain.steps.front().offset_ns) * scale));
    const std::int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  chain.start.real + real_offset - at.real)
                                  .count();
    if (left > 0 && (soonest_ns < 0 || left < soonest_ns)) soonest_ns = left;
  }
  if (soonest_ns < 0) return -1;
  constexpr std::int64_t kNanosPerMs = 1000000;
  // The time is rounded up so poll never wakes before a step is due, and capped at int's maximum.
  // Example: 1,200,000 ns left gives 2 ms.
  return static_cast<int>(std::min<std::int64_t>((soonest_ns + kNanosPerMs - 1) / kNanosPerMs,
                                                 std::numeric_limits<int>::max()));
}

void TextModule::add_chain(std::vector<Step> steps, const Moment& start, bool command,
                           std::uint64_t link, std::string line, std::string argument) {
  // An empty step list adds no chain.
  if (steps.empty()) return;
  Chain chain;
  chain.start = start;
  chain.order = next_order_++;
  chain.command = command;
  chain.link = link;
  chain.line = std::move(line);
  chain.argument = std::move(argument);
  chain.steps.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
  chains_.push_back(std::move(chain));
  // The wake makes the engine's poll recompute its timeout, which matters when the chain is added
  // from another thread.
  wake();
}

void TextModule::dispatch_commands(const Moment& at) {
  // Lines are taken up in arrival order until a taken command leaves its answer running.
  while (!command_running_ && !waiting_.empty()) {
    const std::string line = std::move(waiting_.front());
    waiting_.pop_front();
    take_up(line, at);
  }
}

// ---- Small helpers ----------------------------------------------------------------------

std::string TextModule::frame(const std::string& text) const {
  return options_.line_prefix + text + options_.line_suffix;
}

void TextModule::record(TranscriptEntry::Kind kind, const std::string& bytes) {
  // Each entry carries board time and the real time since the engine was made.
  transcript_.add(kind, time_.now_ns(), Clock::now() - started_, bytes);
}

void TextModule::note(const std::string& event) { record(TranscriptEntry::Kind::kEvent, event); }

void TextModule::wake() const {
  const std::uint64_t one = 1;
  // This adds 1 to the eventfd's counter. The result is ignored, since a failed write means the
  // counter is already nonzero.
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

bool TextModule::on_engine_thread() const { return std::this_thread::get_id() == thread_id_; }

}  // namespace vboard
