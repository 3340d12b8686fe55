// The engine of the board's text modules: a module that speaks a line-oriented command language
// over a serial line (a modem's AT commands, a Bluetooth module's commands), with a data mode
// for a link to a remote end. A model is built by configuring one engine and registering a
// handler per command; tests then bend its behaviour (overrides, unsolicited lines, remote
// data, line faults) and read its transcript.
//
// The engine serves the master of a `SerialLine` in a thread of its own; the API opens the
// slave through the seam as it would open the real device.
//
// Command mode. Input is collected into lines that end with `Options::terminator`; bytes in
// `Options::ignored` are left out, a line longer than `Options::max_line` is dropped (and noted),
// empty lines are ignored. With echo on, every command-mode byte is sent back as it arrives.
// The module answers one command at a time: a line that arrives while the previous command's
// answer is still going out waits for it. The line goes to the handler registered for it
// exactly (`on`), else to the one of the longest matching prefix (`on_prefix`), else to the
// `on_unknown` handler (by default: no answer).
//
// Handlers. A handler runs on the engine's thread when its command is taken up. It builds the
// answer on its `Context`: lines (framed with `line_prefix`/`line_suffix`), raw bytes, delays in
// board time, and steps that run later in the answer (`then`, `enter_data_mode`, ...):
//
//   modem.on("AT+CSQ", [](TextModule::Context& c) { c.line("+CSQ: 20,0").line("OK"); });
//   modem.on_prefix("ATD", [](TextModule::Context& c) {
//     c.after(std::chrono::seconds(3)).line("CONNECT 9600").enter_data_mode();
//   });
//   modem.on("ATE0", [](TextModule::Context& c) { c.module().set_echo(false); c.line("OK"); });
//
// Everything a handler adds before the first `after` goes out at once, in one write. Handlers
// and every other callback run with the engine's lock held: they may call any method of the
// engine (the lock is recursive), and a model's own state touched only from handlers needs no
// lock of its own (its accessors for tests read it through `locked`). They must not block or
// sleep through the seam.
//
// Data mode. `enter_data_mode` (as a step of an answer, or from `post`) opens a link to the
// remote end when none is open (`set_remote`, by default the engine's `remote()`) and makes
// every byte from the API data for it; what the remote sends reaches the API, and waits while
// the module is in command mode with the link still open. The escape (`Options::escape`, "+++")
// counts only with at least `Options::guard_time` of board time without input before it and
// after it, its bytes less than the guard time apart; otherwise its bytes stay data (they are
// held back until that is known). A taken escape runs the `on_escape` handler: by default it
// leaves data mode, the link staying open, and answers `Options::escape_answer`. A handler for
// "ATO" or "SELECT 0" re-enters with `enter_data_mode`. When the remote hangs up, the link
// closes at once (the module leaves data mode; remote data still due is dropped) and the
// `on_remote_hang_up` handler says how the module reports it: by default the line
// `Options::hang_up_answer` ("NO CARRIER"); tests override that report as the command
// `kRemoteHangUp` (to cut it into pieces, say), as they override the escape's answer as "+++". Link
// events a module reports on its own
// ("RFCOMM ..." when a remote device connects) are model code run through `post`.
//
// Board time. Delays are board time (virtual_time.h): at scale 0 an answer due in 300 ms goes
// out when the API's sleeps have covered 300 ms. The engine takes part in board time: a sleep
// at scale 0 waits until the board is quiet, before and after board time advances. Quiet
// means: the engine has read and handled every byte the API wrote; nothing of its own is due
// now (an answer, a piece, an unsolicited line, remote data in data mode, an escape's guard
// end); no output is on its way through the pty; and, when a thread of the API waits in a read
// or poll of the line, nothing written waits for it, and no reader thread that took bytes is
// still running (it has handled them: /proc/self/task/<tid>/stat); nor, while written output
// is unread, is a reader that is running on its way back to the line (between two waits, or
// just started after its first look). A reader counts from its first read or poll of the line
// (a driver's task makes one before its driver sends the first command); one blocked while handling
// (on a lock the sleeper holds, say) is taken as done, so the wait never deadlocks. The sleeping
// thread itself is never waited for, so a single-threaded client that writes, sleeps and then reads
// works too. The wait is bounded by the board's real-time grace (`VirtualTime::set_quiet_grace`);
// a reader thread that never blocks is skipped after one grace, and a wait that ran out is
// noted in the transcript and counted (`VirtualTime::quiet_overdue_count`). At a scale above 0
// each delay also ends after delay x scale of real time, whichever comes first, and sleeps do
// not wait.
//
// Counting bytes relies on the API reading and writing the line through the seam, on a slave
// whose settings keep byte counts (`SerialLine::counts_exact`: raw, as the modules' drivers set
// their ports); otherwise the engine falls back to what FIONREAD shows. Output larger than the
// pty shows at once (4095 bytes) reaches a client that reads between sleeps over several of
// them, as from a real UART.
//
// Tests. `override_answer` changes how a command is answered for one call, N calls or for
// ever (text_override.h); `send_line`/`send_raw` send unsolicited output at a board time,
// `send_line_after` after a command's answer; `post` runs model code at a board time;
// `remote()` is the far end a test pushes to, reads from and hangs up; `hang_up_line` takes the
// line away under the API; `SerialLine::fail_writes` fails the API's writes. `commands()`
// lists the command lines taken up; `transcript()` is the record to print when a test fails.
//
// Lifetime: the engine must go before its line and before the board's time (declare it after
// the board). Lock order: the board's time participants' lock, then the engine's lock, then an
// endpoint's or the line's locks, then the board's time lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vboard/model_thread.h"
#include "vboard/remote_endpoint.h"
#include "vboard/serial_line.h"
#include "vboard/text_override.h"
#include "vboard/text_transcript.h"
#include "vboard/virtual_time.h"

namespace vboard {

class TextModule final : private TimeParticipant {
 public:
  class Context;
  using Handler = std::function<void(Context&)>;
  static constexpr int kForever = -1;
  // The name under which `override_answer` reaches the report of a remote hang-up.
  static constexpr const char* kRemoteHangUp = "remote hang-up";

  struct Options {
    std::string name = "text module";  // names the transcript
    std::string terminator = "\r";     // ends a command line
    std::string ignored;               // bytes left out of command lines (an LF after the CR)
    bool echo = false;                 // command-mode input is echoed as it arrives
    std::string line_prefix;           // `Context::line` frames its text with these
    std::string line_suffix = "\r\n";
    std::size_t max_line = 4096;
    // Data mode.
    std::string escape = "+++";
    std::chrono::nanoseconds guard_time = std::chrono::seconds(1);
    std::string escape_answer = "OK";           // the default escape handler's line ("": none)
    std::string hang_up_answer = "NO CARRIER";  // the default remote-hang-up handler's line
    std::size_t transcript_limit = Transcript::kDefaultLimit;
  };

  // Starts serving `line` (made non-blocking on the master) on board time `time`.
  TextModule(SerialLine& line, VirtualTime& time, Options options);
  ~TextModule() override;
  TextModule(const TextModule&) = delete;
  TextModule& operator=(const TextModule&) = delete;

  // ---- The model's behaviour (any thread; usually set up once).
  void on(const std::string& command, Handler handler);
  void on_prefix(const std::string& prefix, Handler handler);
  void on_unknown(Handler handler);
  void on_escape(Handler handler);
  void on_remote_hang_up(Handler handler);
  void set_echo(bool on);
  bool echo() const;
  // Off: the module ignores its escape, whose bytes then stay data like any other (a module
  // stuck in data mode). On by default.
  void set_escape_enabled(bool on);
  // The endpoint the next link connects to when a step names none (null: `remote()`).
  void set_remote(std::shared_ptr<RemoteEndpoint> endpoint);

  // ---- Test controls (any thread).
  // The next `times` commands matching `command` (kForever: all) are answered as `how` says.
  // The latest override that matches wins.
  void override_answer(const Match& command, const Override& how, int times = 1);
  void clear_overrides();
  // Unsolicited output `in` board time from now: a framed line, or raw bytes.
  void send_line(const std::string& text, std::chrono::nanoseconds in = {});
  void send_raw(const std::string& bytes, std::chrono::nanoseconds in = {});
  // A framed line `delay` after the answer of each of the next `times` commands matching.
  void send_line_after(const Match& command, const std::string& text,
                       std::chrono::nanoseconds delay = {}, int times = 1);
  // Runs `action` on the engine's thread `in` board time from now, as a handler: to report a
  // link event ("RFCOMM ..." and data mode), to change the model's state at a moment.
  void post(Handler action, std::chrono::nanoseconds in = {});
  // The line goes away under the API (SerialLine::hang_up, done on the engine's thread):
  // the API's reads return 0, its writes fail with EIO. Returns once done.
  void hang_up_line();

  // ---- Link and modes.
  BufferRemote& remote() { return *default_remote_; }
  bool data_mode() const;
  bool link_open() const;
  bool line_hung_up() const;

  // ---- Inspection (any thread).
  std::vector<std::string> commands() const;  // command lines taken up, in order
  // Real-time wait until `count` command lines were taken up; false at the deadline.
  bool wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const;
  int escapes_taken() const;
  Transcript transcript() const;
  const Options& options() const { return options_; }
  SerialLine& line() { return line_; }
  // Board time now.
  std::int64_t board_time_ns() const { return time_.now_ns(); }
  // Runs `f` under the engine's lock, where handlers run: how a model's accessors read the
  // state its handlers change, from a test's thread.
  template <class F>
  auto locked(F&& f) const -> decltype(f()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return f();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Moment {
    std::int64_t board_ns;
    Clock::time_point real;
  };
  struct Step {
    enum class Kind { kWrite, kCall };
    Kind kind = Kind::kWrite;
    std::int64_t offset_ns = 0;  // from the start of its chain
    bool own_read = false;       // a piece: alone, once the API has read all before it
    std::string bytes;
    Handler call;
  };
  // A sequence of steps that run in order, each at its time: one command's answer, one
  // unsolicited line, the remote's data of one send.
  struct Chain {
    Moment start;
    std::uint64_t order = 0;  // among chains due at once, the older goes first
    bool command = false;     // the next command waits for it
    std::uint64_t link = 0;   // remote data of this link (0: not remote data)
    std::string line;         // the command, for the handlers run by its steps
    std::string argument;
    std::deque<Step> steps;
  };
  struct OverrideRule {
    Match match;
    Override how;
    int times;
  };
  struct AfterRule {
    Match match;
    std::string text;
    std::chrono::nanoseconds delay;
    int times;
  };
  // An escape being received: its bytes are held until the guard time after it has passed.
  struct EscapeWatch {
    std::string held;
    bool complete = false;
    std::uint64_t generation = 0;
  };
  class Link;

  // Engine thread.
  void serve(int stop_fd);
  void read_input();
  void take_input(const std::string& bytes, const Moment& now);
  void command_input(const std::string& bytes, const Moment& now);
  void data_input(const std::string& bytes, const Moment& now);
  void run_ready(const Moment& now);
  bool flush_output();  // false while bytes wait for room in the pty
  int real_timeout_ms(const Moment& now) const;
  bool waiting_for_read(const Moment& now) const;

  // Under the lock.
  Moment now() const;
  bool elapsed(const Moment& from, const Moment& to, std::int64_t ns) const;
  bool step_due(const Chain& chain, const Moment& now) const;
  bool step_deliverable(const Chain& chain) const;
  std::list<Chain>::iterator next_ready(const Moment& now);
  bool work_ready(const Moment& now) const;
  std::uint64_t unread_output() const;
  void dispatch_commands(const Moment& now);
  void take_up(const std::string& line, const Moment& now);
  // The steps that answer `line`: the handler's, or what an override says (when overridable).
  std::vector<Step> answer(const std::string& line, const Handler& handler,
                           const std::string& argument, bool overridable);
  std::vector<Step> split(std::vector<Step> steps, const Override& how) const;
  void add_chain(std::vector<Step> steps, const Moment& start, bool command, std::uint64_t link = 0,
                 std::string line = {}, std::string argument = {});
  void run_step(Chain& chain, Step& step);
  void escape_guard_ended(std::uint64_t generation, Context& context);
  void forward(const std::string& bytes);
  std::string frame(const std::string& text) const;
  void note(const std::string& event);
  void record(TranscriptEntry::Kind kind, const std::string& bytes);
  void wake() const;
  bool on_engine_thread() const;

  // Link and modes, under the lock, at once.
  void open_link_now(std::shared_ptr<RemoteEndpoint> endpoint);
  void close_link_now(const std::string& why);
  void enter_data_mode_now();
  void leave_data_mode_now();
  void hang_up_line_now();
  bool remote_send(std::uint64_t link, const std::string& bytes, std::chrono::nanoseconds in);
  bool remote_hang_up(std::uint64_t link);
  bool link_is_open(std::uint64_t link) const;

  bool master_writable() const;

  // TimeParticipant.
  bool quiet(pid_t sleeper) override;
  void board_time_advanced() override;
  void quiet_overdue(pid_t sleeper) override;

  SerialLine& line_;
  VirtualTime& time_;
  const Options options_;
  const Clock::time_point started_ = Clock::now();
  const int wake_fd_;  // an eventfd: new work, board time advanced

  mutable std::recursive_mutex mutex_;
  mutable std::condition_variable_any changed_;
  // Everything below is guarded by mutex_.
  bool echo_;
  bool escape_enabled_ = true;
  std::map<std::string, Handler> exact_;
  std::map<std::string, Handler> prefixes_;
  Handler unknown_;
  Handler escape_handler_;
  Handler hang_up_handler_;
  std::vector<OverrideRule> overrides_;
  std::vector<AfterRule> after_rules_;
  std::shared_ptr<BufferRemote> default_remote_;
  std::shared_ptr<RemoteEndpoint> next_remote_;

  std::string line_buffer_;          // a command line being received
  bool dropping_line_ = false;       // the line being received is too long: dropped
  std::deque<std::string> waiting_;  // complete lines the module has not taken up yet
  bool command_running_ = false;     // a command's answer is still going out
  std::list<Chain> chains_;
  std::uint64_t next_order_ = 1;
  std::string output_;             // bytes for the line waiting for room in the pty
  std::uint64_t input_taken_ = 0;  // bytes read from the API and handled
  bool hang_up_requested_ = false;
  bool line_gone_ = false;

  bool data_mode_ = false;
  std::shared_ptr<Link> link_;
  std::shared_ptr<RemoteEndpoint> endpoint_;
  std::uint64_t next_link_ = 1;
  Moment last_input_{};  // of data-mode input (or the entry to data mode), for the guard time
  EscapeWatch escape_;
  int escapes_taken_ = 0;

  std::vector<std::string> commands_;
  Transcript transcript_;
  std::vector<pid_t> ignored_readers_;  // readers that never blocked within a grace
  const char* busy_reason_ = "";        // why the board was not quiet, for the transcript

  std::unique_ptr<ModelThread> thread_;  // last: stopped before the state goes
  std::thread::id thread_id_;
};

// The view a handler gets of the command it answers, and the answer it builds. Steps go out in
// order; each `after` moves the steps that follow later by that much board time.
class TextModule::Context {
 public:
  const std::string& command() const { return command_; }    // the line (or the event)
  const std::string& argument() const { return argument_; }  // what follows the matched text
  std::int64_t board_time_ns() const { return module_.board_time_ns(); }
  TextModule& module() { return module_; }

  Context& after(std::chrono::nanoseconds delay);
  Context& line(const std::string& text);  // framed as the module frames its lines
  Context& raw(const std::string& bytes);
  // Runs `step` when the answer gets here; what it adds goes out from then on, before the
  // rest of this answer.
  Context& then(Handler step);
  Context& open_link(std::shared_ptr<RemoteEndpoint> endpoint = nullptr);
  Context& enter_data_mode();  // opens a link first when none is open
  Context& leave_data_mode();  // the link stays open
  Context& close_link();       // the module ends the link; leaves data mode
  Context& hang_up_line();     // the serial line goes away

 private:
  friend class TextModule;
  Context(TextModule& module, std::string command, std::string argument)
      : module_(module), command_(std::move(command)), argument_(std::move(argument)) {}
  Context& call(Handler step);

  TextModule& module_;
  std::string command_;
  std::string argument_;
  std::int64_t offset_ns_ = 0;
  std::vector<Step> steps_;
};

}  // namespace vboard
