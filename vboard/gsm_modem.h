// The GSM/GPRS modem on "/dev/ttyS1" (the gsm_iface line), on the text-module engine.
//
// Power. The modem is silent (no echo, no answer) until the PMU has switched its power on and
// its module signal has been pulsed (asserted, then released after at least `min_pulse` of
// board time); each pulse's length is recorded. Switching the power off silences it again and
// drops a call without a word.
//
// Commands (lines end at CR, answers framed "\r\n" text "\r\n", echo on after start):
//   AT, ATE0/ATE1, AT+CFUN=1, AT+CMEE=0/1 (errors as "ERROR" or "+CME ERROR: n"),
//   AT+WSTR=1   "+WSTR: 1,<status>" from a scriptable start-up sequence (the last repeats),
//   ATD<number> the dial outcome chosen by the test, after its delay: "CONNECT[ rate]" and data
//               mode on a link to the call endpoint, "BUSY", "NO ANSWER", "NO CARRIER",
//               "ERROR", or nothing; ATDL redials the last number, "ATD...;" is a voice call,
//   ATO         back to a paused call ("CONNECT rate"), "NO CARRIER" without one,
//   ATH         ends a call, "OK"; ATA answers a ringing call; ATS0=n auto-answers after n rings.
// Anything else is answered "ERROR". More handlers join with `handle` (queries, the IP side);
// a connection's data mode is a link to any RemoteEndpoint (`set_call_endpoint`).
//
// Data mode and its escape are the engine's: "+++" with 1 s of board time of silence before
// and after it leaves data mode ("OK"), otherwise it stays data; a remote hang-up says
// "NO CARRIER". Faults: `fail_command` (ERROR or a chosen +CME number), the engine's overrides
// (silence, later, split, noise), its unsolicited lines, the line's write faults and hang-up,
// the PMU model's faults.
//
// Lifetime: declare it after the board and the PMU model, so it goes first.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "vboard/board.h"
#include "vboard/pmu_model.h"
#include "vboard/remote_endpoint.h"
#include "vboard/text_module.h"

namespace vboard {

class GsmModem {
 public:
  using Context = TextModule::Context;
  static constexpr const char* kDefaultPath = "/dev/ttyS1";

  enum class DialResult { kConnect, kBusy, kNoAnswer, kNoCarrier, kError, kNothing };
  struct DialOutcome {
    DialResult result = DialResult::kConnect;
    std::chrono::nanoseconds delay = std::chrono::seconds(3);
    std::string rate = "9600";  // "CONNECT 9600"; empty: "CONNECT" alone
  };

  GsmModem(Board& board, PmuModel& pmu, const std::string& path = kDefaultPath);
  ~GsmModem();
  GsmModem(const GsmModem&) = delete;
  GsmModem& operator=(const GsmModem&) = delete;

  TextModule& engine() { return engine_; }
  SerialLine& line() { return engine_.line(); }
  BufferRemote& remote() { return engine_.remote(); }

  // ---- Power (any thread).
  bool powered() const;
  bool started() const;
  int starts() const;  // how often the modem started
  // The board-time lengths of the module-signal pulses, in order.
  std::vector<std::chrono::nanoseconds> signal_pulses() const;
  void set_min_pulse(std::chrono::nanoseconds length);

  // ---- Behaviour (any thread).
  // The statuses "AT+WSTR=1" reports, one per query; the last one repeats.
  void set_startup_statuses(std::vector<int> statuses);
  // The outcome of the next dials: each dial takes the first; the last one stays.
  void set_dial_outcomes(std::vector<DialOutcome> outcomes);
  void set_dial_outcome(DialOutcome outcome) { set_dial_outcomes({std::move(outcome)}); }
  // The far end of the calls (null: the engine's remote()).
  void set_call_endpoint(std::shared_ptr<RemoteEndpoint> endpoint);
  // The next `times` commands matching answer "ERROR" (or "+CME ERROR: n" under AT+CMEE=1 when
  // `cme_error` is 0 or more) instead of their usual answer.
  void fail_command(const Match& command, int cme_error = -1, int times = 1);
  // A handler of the model's kind: silent before the start, failing as `fail_command` says.
  void handle(const std::string& command, TextModule::Handler handler, bool prefix = false);

  // An incoming call: "RING" every `period` of board time, answered after the ATS0 count of
  // rings (or by ATA); after `rings` unanswered rings the caller gives up.
  void incoming_call(int rings = 5, std::chrono::nanoseconds period = std::chrono::seconds(3));

  // ---- Inspection (any thread).
  std::string last_number() const;  // the last number dialled
  int dials() const;
  int auto_answer_rings() const;
  bool cme_errors() const;  // AT+CMEE=1 in force

 private:
  struct FailRule {
    Match match;
    int cme_error;
    int times;
  };

  void power(bool on);
  void signal(bool on);
  void start();
  void stop();
  void install_handlers();
  std::string error_line(int cme_error) const;
  // Answers the command with an error when a failure rule says so.
  bool failed(Context& c);
  void dial(Context& c, const std::string& number);
  void connect(Context& c, const std::string& rate);
  void ring(Context& c, std::uint64_t generation, int left, std::chrono::nanoseconds period);

  static TextModule::Options options();

  PmuModel& pmu_;
  // Everything below is touched by handlers and posted actions only (the engine's lock).
  bool powered_ = false;
  bool started_ = false;
  int starts_ = 0;
  bool signal_on_ = false;
  std::int64_t signal_since_ns_ = 0;
  std::vector<std::chrono::nanoseconds> pulses_;
  std::chrono::nanoseconds min_pulse_ = std::chrono::seconds(1);
  std::vector<int> statuses_ = {2};
  std::size_t status_index_ = 0;
  std::deque<DialOutcome> dial_outcomes_ = {DialOutcome{}};
  std::shared_ptr<RemoteEndpoint> call_endpoint_;
  std::vector<FailRule> fail_rules_;
  std::string last_number_;
  int dials_ = 0;
  int auto_answer_ = 0;
  bool cme_ = false;
  bool ringing_ = false;
  std::uint64_t ring_generation_ = 0;
  int rings_heard_ = 0;
  std::string rate_ = "9600";
  TextModule engine_;  // last: its thread stops before the model's state goes
};

}  // namespace vboard
