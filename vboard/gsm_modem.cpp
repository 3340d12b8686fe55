/*
 * Models the GSM modem on the text-module engine. PMU command hooks post power and module-signal
 * changes into the engine, and a long enough signal pulse while powered starts the modem. Every
 * command handler goes through `handle`, which keeps the modem silent until it starts and applies
 * the scripted failure rules. Dials take their outcomes from a queue, and incoming calls ring
 * through delayed engine continuations that stop when their generation goes stale. All model state
 * is touched inside the engine's actions or under `engine_.locked`.
 */
#include "vboard/gsm_modem.h"

#include <cstdlib>
#include <utility>

namespace vboard {

namespace {

// PMU command codes that the constructor hooks and the destructor unhooks.
constexpr std::uint8_t kPmuSignalSet = 0xA2;
constexpr std::uint8_t kPmuPowerOn = 0xA4;
constexpr std::uint8_t kPmuPowerOff = 0xA5;
constexpr int kGeneralCmeError = 3;  // "operation not allowed"

}  // namespace

TextModule::Options GsmModem::options() {
  TextModule::Options o;
  o.name = "gsm modem";
  o.terminator = "\r";  // command lines end at CR; an LF some senders add is left out
  o.ignored = "\n";
  o.echo = false;  // nothing before the start
  o.line_prefix = "\r\n";
  o.line_suffix = "\r\n";
  return o;  // escape "+++" with 1 s guard times answered "OK"; "NO CARRIER" on hang-up
}

GsmModem::GsmModem(Board& board, PmuModel& pmu, const std::string& path)
    : pmu_(pmu), engine_(board.add_serial_line(path), board.time(), options()) {
  install_handlers();
  // The PMU switches the modem: each taken request runs at the board time it was made.
  pmu_.set_command_hook(kPmuPowerOn, [this] { engine_.post([this](Context&) { power(true); }); });
  pmu_.set_command_hook(kPmuPowerOff, [this] { engine_.post([this](Context&) { power(false); }); });
  pmu_.set_command_hook(kPmuSignalSet, [this] {
    // The controller keeps the signal's new state: the request's argument.
    const bool on = pmu_.gsm_signal() != 0;
    engine_.post([this, on](Context&) { signal(on); });
  });
}

GsmModem::~GsmModem() {
  // Clearing the hooks stops the PMU from calling lambdas that capture this modem after it is
  // gone.
  for (const std::uint8_t command : {kPmuPowerOn, kPmuPowerOff, kPmuSignalSet}) {
    pmu_.set_command_hook(command, nullptr);
  }
}

// ---- Power -------------------------------------------------------------------------------

void GsmModem::power(bool on) {
  // A repeat of the current power state does nothing. Power on alone does not start the modem;
  // that needs a signal pulse.
  if (on == powered_) return;
  powered_ = on;
  if (!on) stop();
}

void GsmModem::signal(bool on) {
  if (on == signal_on_) return;
  signal_on_ = on;
  const std::int64_t now = engine_.board_time_ns();
  if (on) {
    signal_since_ns_ = now;
    return;
  }
  // Example: the signal is asserted at 2.0 s and released at 3.5 s of board time. A 1.5 s pulse is
  // recorded and, with the default 1 s minimum, starts a powered, unstarted modem. Pulses are
  // recorded even when they start nothing.
  const std::chrono::nanoseconds pulse(now - signal_since_ns_);
  pulses_.push_back(pulse);
  if (powered_ && !started_ && pulse >= min_pulse_) start();
}

void GsmModem::start() {
  started_ = true;
  ++starts_;
  // Each start replays the AT+WSTR status sequence from its beginning and returns to plain "ERROR"
  // answers.
  status_index_ = 0;
  cme_ = false;
  engine_.set_echo(true);
}

void GsmModem::stop() {
  started_ = false;
  ringing_ = false;
  engine_.set_echo(false);
  // The link is closed in a later engine action rather than right here.
  engine_.post([](Context& c) { c.close_link(); });
}

bool GsmModem::powered() const {
  // State owned by the engine's actions is read under the engine's lock.
  return engine_.locked([this] { return powered_; });
}
bool GsmModem::started() const {
  return engine_.locked([this] { return started_; });
}
int GsmModem::starts() const {
  return engine_.locked([this] { return starts_; });
}
std::vector<std::chrono::nanoseconds> GsmModem::signal_pulses() const {
  return engine_.locked([this] { return pulses_; });
}
void GsmModem::set_min_pulse(std::chrono::nanoseconds length) {
  engine_.locked([&] { min_pulse_ = length; });
}

// ---- Behaviour ---------------------------------------------------------------------------

void GsmModem::set_startup_statuses(std::vector<int> statuses) {
  engine_.locked([&] {
    // An empty list becomes {2}, so the AT+WSTR handler can always index `statuses_`.
    statuses_ = statuses.empty() ? std::vector<int>{2} : std::move(statuses);
    status_index_ = 0;
  });
}

void GsmModem::set_dial_outcomes(std::vector<DialOutcome> outcomes) {
  engine_.locked([&] {
    dial_outcomes_.assign(outcomes.begin(), outcomes.end());
    // An empty list becomes one default outcome, so `dial` can always take `front()`.
    if (dial_outcomes_.empty()) dial_outcomes_.push_back({});
  });
}

void GsmModem::set_call_endpoint(std::shared_ptr<RemoteEndpoint> endpoint) {
  engine_.locked([&] { call_endpoint_ = std::move(endpoint); });
}

void GsmModem::fail_command(const Match& command, int cme_error, int times) {
  // Rules are checked in the order they were added, and the first match wins.
  engine_.locked([&] { fail_rules_.push_back({command, cme_error, times}); });
}

std::string GsmModem::last_number() const {
  return engine_.locked([this] { return last_number_; });
}
int GsmModem::dials() const {
  return engine_.locked([this] { return dials_; });
}
int GsmModem::auto_answer_rings() const {
  return engine_.locked([this] { return auto_answer_; });
}
bool GsmModem::cme_errors() const {
  return engine_.locked([this] { return cme_; });
}

std::string GsmModem::error_line(int cme_error) const {
  if (!cme_) return "ERROR";
  // A negative code stands for the general code 3 when CME errors are on.
  return "+CME ERROR: " + std::to_string(cme_error >= 0 ? cme_error : kGeneralCmeError);
}

bool GsmModem::failed(Context& c) {
  for (auto rule = fail_rules_.begin(); rule != fail_rules_.end(); ++rule) {
    if (!rule->match.matches(c.command())) continue;
    const int cme_error = rule->cme_error;
    // A rule with `times` of 0 or less never runs out. With `times` 2, the first match leaves 1
    // and the second erases the rule. The code is copied before the erase, and the loop returns
    // right after it.
    if (rule->times > 0 && --rule->times == 0) fail_rules_.erase(rule);
    c.line(error_line(cme_error));
    return true;
  }
  return false;
}

void GsmModem::handle(const std::string& command, TextModule::Handler handler, bool prefix) {
  // Every handler passes this gate: nothing is said before the start, and a matching failure rule
  // answers in place of the handler.
  TextModule::Handler wrapped = [this, handler = std::move(handler)](Context& c) {
    if (!started_) return;  // an unpowered or unstarted modem says nothing
    if (!failed(c)) handler(c);
  };
  if (prefix) {
    engine_.on_prefix(command, std::move(wrapped));
  } else {
    engine_.on(command, std::move(wrapped));
  }
}

void GsmModem::install_handlers() {
  const auto ok = [](Context& c) { c.line("OK"); };
  handle("AT", ok);
  handle("ATE0", [](Context& c) {
    c.module().set_echo(false);
    c.line("OK");
  });
  handle("ATE1", [](Context& c) {
    c.module().set_echo(true);
    c.line("OK");
  });
  handle("AT+CFUN=1", ok);
  handle("AT+CMEE=0", [this](Context& c) {
    cme_ = false;
    c.line("OK");
  });
  handle("AT+CMEE=1", [this](Context& c) {
    cme_ = true;
    c.line("OK");
  });
  handle("AT+WSTR=1", [this](Context& c) {
    const int status = statuses_[status_index_];
    // The index stops at the last entry. With statuses {0,1,2}, queries answer 0, 1, 2, 2 and so
    // on.
    if (status_index_ + 1 < statuses_.size()) ++status_index_;
    c.line("+WSTR: 1," + std::to_string(status)).line("OK");
  });
  handle(
      "ATD", [this](Context& c) { dial(c, c.argument()); }, true);
  handle("ATDL", [this](Context& c) { dial(c, last_number_); });
  handle("ATO", [this](Context& c) {
    if (c.module().link_open()) {
      // Resumes with the rate of the last connected dial.
      connect(c, rate_);
    } else {
      c.line("NO CARRIER");
    }
  });
  handle("ATH", [this](Context& c) {
    ringing_ = false;
    c.close_link().line("OK");
  });
  handle("ATA", [this](Context& c) {
    if (!ringing_) {
      c.line("NO CARRIER");
      return;
    }
    ringing_ = false;
    // Bumping the generation stops the ring chain already scheduled for this call.
    ++ring_generation_;
    connect(c, rate_);
  });
  handle(
      "ATS0=",
      [this](Context& c) {
        // A value that is not a number reads as 0, which turns auto-answer off.
        auto_answer_ = std::atoi(c.argument().c_str());
        c.line("OK");
      },
      true);
  engine_.on_unknown([this](Context& c) {
    // Unknown commands follow the same silence and failure rules as the handled ones.
    if (started_ && !failed(c)) c.line("ERROR");
  });
}

// ---- Calls -------------------------------------------------------------------------------

void GsmModem::connect(Context& c, const std::string& rate) {
  // An open link is reused, which lets ATO return to a paused call without redialing.
  if (!c.module().link_open()) c.open_link(call_endpoint_);
  c.line(rate.empty() ? "CONNECT" : "CONNECT " + rate).enter_data_mode();
}

void GsmModem::dial(Context& c, const std::string& number) {
  ++dials_;
  // A voice call stores the number without its ';' and answers "OK" at once, using no dial outcome
  // and no delay.
  if (!number.empty() && number.back() == ';') {  // a voice call
    last_number_ = number.substr(0, number.size() - 1);
    c.line("OK");
    return;
  }
  last_number_ = number;
  const DialOutcome outcome = dial_outcomes_.front();
  // The last outcome stays in the queue, so every later dial repeats it.
  if (dial_outcomes_.size() > 1) dial_outcomes_.pop_front();
  // The answer lines that follow wait for the outcome's delay of board time.
  c.after(outcome.delay);
  switch (outcome.result) {
    case DialResult::kConnect:
      rate_ = outcome.rate;
      connect(c, outcome.rate);
      break;
    case DialResult::kBusy:
      c.line("BUSY");
      break;
    case DialResult::kNoAnswer:
      c.line("NO ANSWER");
      break;
    case DialResult::kNoCarrier:
      c.line("NO CARRIER");
      break;
    case DialResult::kError:
      c.line(error_line(-1));
      break;
    case DialResult::kNothing:
      break;
  }
}

void GsmModem::incoming_call(int rings, std::chrono::nanoseconds period) {
  engine_.post([this, rings, period](Context& c) {
    // A call is ignored when the modem has not started or a link is already open.
    if (!started_ || c.module().link_open()) return;
    ringing_ = true;
    rings_heard_ = 0;
    ring(c, ++ring_generation_, rings, period);
  });
}

void GsmModem::ring(Context& c, std::uint64_t generation, int left,
                    std::chrono::nanoseconds period) {
  c.line("RING");
  ++rings_heard_;
  // With ATS0=2, the modem connects right after the second "RING".
  if (auto_answer_ > 0 && rings_heard_ >= auto_answer_) {
    ringing_ = false;
    connect(c, rate_);
    return;
  }
  c.after(period).then([this, generation, left, period](Context& next) {
    // A stale generation, an answered or hung-up call, or a stopped modem ends the chain. Example
    // with `rings` 3: the modem says "RING" with `left` 3, 2 and 1, and the continuation after the
    // third ring gives up.
    if (!ringing_ || generation != ring_generation_ || !started_) return;
    if (left <= 1) {
      ringing_ = false;  // the caller gave up
      return;
    }
    ring(next, generation, left - 1, period);
  });
}

}  // namespace vboard
