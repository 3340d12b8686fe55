/*
 * Emulates a power-management controller spoken to in frames of start mark, command or echo, data
 * and XOR checksum. A write validates the request, logs it as a frame and runs it through a
 * firmware table that reads or updates the register array. It then leaves one pending answer for
 * the next read to return. Tests preset registers through setters, queue faults that matching
 * requests consume, attach hooks run after the lock is released, and inspect logged frames and
 * counters. The mutex guards all of this state.
 */
#include "vboard/pmu_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace vboard {

namespace {

constexpr std::uint8_t kStartMark = 0x02;
// Echo byte of the answer to a code absent from the firmware table; that answer carries the code
// itself as data.
constexpr std::uint8_t kErrorEcho = 0xFF;

// The controller's firmware, as a table: what each command answers or changes. Setting
// commands keep their state in the register of the query that reads it back; state no query
// reads (buzzer, event enable) lives in the register of the command that sets it.
enum class Kind {
  kQuery,          // answers register `target`
  kStoreArgument,  // register `target` := argument; acknowledged
  kStoreFixed,     // register `target` := `fixed`; acknowledged
  kAcknowledge,    // only acknowledged (counted like every request)
};

// One firmware row: the command code, how it is handled, the register it reads or writes, and the
// value a kStoreFixed row stores.
struct Command {
  std::uint8_t code;
  Kind kind;
  std::uint8_t target;
  std::uint8_t fixed;
};

// Registers of state that no query reads.
constexpr std::uint8_t kEventsEnabled = 0x7E;
constexpr std::uint8_t kBuzzerSounding = 0xF3;
constexpr std::uint8_t kBuzzerTone = 0xF4;
constexpr std::uint8_t kBuzzerParameter = 0xF5;
// Query registers.
constexpr std::uint8_t kEventHigh = 0x74;
constexpr std::uint8_t kEventLow = 0x7F;
constexpr std::uint8_t kTemperatureWhole = 0x81;
constexpr std::uint8_t kTemperatureHundredths = 0x7A;
constexpr std::uint8_t kPowerStatus = 0x88;
constexpr std::uint8_t kSupplyBattery = 0x89;
constexpr std::uint8_t kGsmSignal = 0xA1;
constexpr std::uint8_t kGsmState = 0xA6;
constexpr std::uint8_t kBacklight = 0xE4;
constexpr std::uint8_t kCommandFD = 0xFD;
constexpr std::uint8_t kBluetoothReset = 0xD3;
// Per battery 0 and 1: flag, volts, hundredths, level.
constexpr std::array<std::array<std::uint8_t, 4>, 2> kBattery = {
    {{0x8C, 0x8E, 0x83, 0x8A}, {0x8D, 0x8F, 0x84, 0x8B}}};
// GNSS lines: the status line, then control lines 1 to 4.
constexpr std::array<std::uint8_t, 5> kGnssLine = {0x9B, 0x9A, 0x9E, 0xA0, 0x9F};

// Searched linearly by code, so the first row with a given code wins. Queries name their own code
// as target, and setting rows point at the register of the query that reads the state back.
constexpr std::array<Command, 40> kFirmware = {{
    {kEventHigh, Kind::kQuery, kEventHigh, 0},
    {kTemperatureHundredths, Kind::kQuery, kTemperatureHundredths, 0},
    {kEventsEnabled, Kind::kStoreFixed, kEventsEnabled, 1},
    {kEventLow, Kind::kQuery, kEventLow, 0},
    {kTemperatureWhole, Kind::kQuery, kTemperatureWhole, 0},
    {0x83, Kind::kQuery, 0x83, 0},
    {0x84, Kind::kQuery, 0x84, 0},
    {kPowerStatus, Kind::kQuery, kPowerStatus, 0},
    {kSupplyBattery, Kind::kQuery, kSupplyBattery, 0},
    {0x8A, Kind::kQuery, 0x8A, 0},
    {0x8B, Kind::kQuery, 0x8B, 0},
    {0x8C, Kind::kQuery, 0x8C, 0},
    {0x8D, Kind::kQuery, 0x8D, 0},
    {0x8E, Kind::kQuery, 0x8E, 0},
    {0x8F, Kind::kQuery, 0x8F, 0},
    {0x92, Kind::kStoreArgument, kGnssLine[2], 0},
    {0x94, Kind::kStoreFixed, kGnssLine[3], 0},
    {0x95, Kind::kStoreFixed, kGnssLine[3], 1},
    {0x96, Kind::kStoreArgument, kGnssLine[4], 0},
    {0x98, Kind::kStoreFixed, kGnssLine[1], 0},
    {0x99, Kind::kStoreFixed, kGnssLine[1], 1},
    {kGnssLine[1], Kind::kQuery, kGnssLine[1], 0},
    {kGnssLine[0], Kind::kQuery, kGnssLine[0], 0},
    {kGnssLine[2], Kind::kQuery, kGnssLine[2], 0},
    {kGnssLine[4], Kind::kQuery, kGnssLine[4], 0},
    {kGnssLine[3], Kind::kQuery, kGnssLine[3], 0},
    {kGsmSignal, Kind::kQuery, kGsmSignal, 0},
    {0xA2, Kind::kStoreArgument, kGsmSignal, 0},
    {0xA4, Kind::kStoreFixed, kGsmState, 1},  // GSM power on
    {0xA5, Kind::kStoreFixed, kGsmState, 0},  // GSM power off
    {kGsmState, Kind::kQuery, kGsmState, 0},
    {kBluetoothReset, Kind::kAcknowledge, 0, 0},
    {0xE2, Kind::kStoreFixed, kBacklight, 0},
    {0xE3, Kind::kStoreFixed, kBacklight, 1},
    {kBacklight, Kind::kQuery, kBacklight, 0},
    {0xF2, Kind::kStoreFixed, kBuzzerSounding, 0},
    {0xF3, Kind::kStoreFixed, kBuzzerSounding, 1},
    {kBuzzerTone, Kind::kStoreArgument, kBuzzerTone, 0},
    {kBuzzerParameter, Kind::kStoreArgument, kBuzzerParameter, 0},
    {kCommandFD, Kind::kAcknowledge, 0, 0},
}};

// Returns nullptr for a code with no row, which answer_to turns into the error echo.
const Command* find_command(std::uint8_t code) {
  const auto it = std::find_if(kFirmware.begin(), kFirmware.end(),
                               [code](const Command& c) { return c.code == code; });
  return it == kFirmware.end() ? nullptr : &*it;
}

// XOR of the three leading bytes: 0x02 ^ 0x10 ^ 0x05 gives 0x17.
std::uint8_t checksum(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return static_cast<std::uint8_t>(a ^ b ^ c);
}

PmuBytes frame(std::uint8_t echo, std::uint8_t data) {
  return {kStartMark, echo, data, checksum(kStartMark, echo, data)};
}

// Bounds-checks a caller's index before it indexes a std::array, whose operator[] does no
// checking.
std::uint8_t checked_index(int index, std::size_t size, const char* what) {
  if (index < 0 || static_cast<std::size_t>(index) >= size) throw std::out_of_range(what);
  return static_cast<std::uint8_t>(index);
}

}  // namespace

PmuModel::PmuModel() {
  // A plausible board at rest: 25.00 degrees, battery 0 present at 4.10 V and 80 %, no battery
  // 1, supply battery 4.2 V, power status 0, lines low, backlight off, GSM off.
  set_temperature(55, 0);
  set_battery(0, 1, 4, 10, 80);
  set_battery(1, 0, 0xFE, 0, 0);
  set_supply_battery(12);
}

// ---- Controller values ----------------------------------------------------------------------

void PmuModel::set_value(std::uint8_t command, std::uint8_t data) {
  // Every register access takes the model's lock, since the device callbacks touch values_ from
  // the caller's threads.
  std::lock_guard<std::mutex> lock(mutex_);
  values_[command] = data;
}

std::uint8_t PmuModel::value(std::uint8_t command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_[command];
}

void PmuModel::set_temperature(std::uint8_t whole_plus_30, std::uint8_t hundredths) {
  set_value(kTemperatureWhole, whole_plus_30);
  set_value(kTemperatureHundredths, hundredths);
}

void PmuModel::set_battery(int battery, std::uint8_t flag, std::uint8_t volts,
                           std::uint8_t hundredths, std::uint8_t level) {
  // The index is validated first, so battery 2 throws out_of_range instead of reading past the
  // table.
  const auto& registers = kBattery[checked_index(battery, kBattery.size(), "battery")];
  set_value(registers[0], flag);
  set_value(registers[1], volts);
  set_value(registers[2], hundredths);
  set_value(registers[3], level);
}

void PmuModel::set_supply_battery(std::uint8_t tenths) { set_value(kSupplyBattery, tenths); }
void PmuModel::set_power_status(std::uint8_t status) { set_value(kPowerStatus, status); }

void PmuModel::set_gnss_line(int line, std::uint8_t level) {
  set_value(kGnssLine[checked_index(line, kGnssLine.size(), "GNSS line")], level);
}
std::uint8_t PmuModel::gnss_line(int line) const {
  return value(kGnssLine[checked_index(line, kGnssLine.size(), "GNSS line")]);
}

void PmuModel::set_backlight(std::uint8_t on) { set_value(kBacklight, on); }
std::uint8_t PmuModel::backlight() const { return value(kBacklight); }
void PmuModel::set_gsm_signal(std::uint8_t state) { set_value(kGsmSignal, state); }
std::uint8_t PmuModel::gsm_signal() const { return value(kGsmSignal); }
void PmuModel::set_gsm_power(bool on) { set_value(kGsmState, on ? 1 : 0); }
bool PmuModel::gsm_power() const { return value(kGsmState) != 0; }
std::uint8_t PmuModel::buzzer_tone() const { return value(kBuzzerTone); }
std::uint8_t PmuModel::buzzer_parameter() const { return value(kBuzzerParameter); }
bool PmuModel::buzzer_sounding() const { return value(kBuzzerSounding) != 0; }
bool PmuModel::power_events_enabled() const { return value(kEventsEnabled) != 0; }

// requests_ is bumped in answer_to for every known command, including requests that also draw a
// fault. counter() reads it under the lock.
int PmuModel::command_fd_count() const { return counter(requests_[kCommandFD]); }
int PmuModel::bluetooth_resets() const { return counter(requests_[kBluetoothReset]); }

// ---- Power events ---------------------------------------------------------------------------

void PmuModel::set_event_word(std::uint16_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Split across two registers: 0x1234 puts 0x34 in the low event register and 0x12 in the high
  // one.
  values_[kEventLow] = static_cast<std::uint8_t>(word & 0xFF);
  values_[kEventHigh] = static_cast<std::uint8_t>(word >> 8);
}

void PmuModel::set_interrupt_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupt_hook_ = std::move(hook);
}

void PmuModel::set_command_hook(std::uint8_t command, std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  command_hooks_[command] = std::move(hook);
}

void PmuModel::raise_interrupt(std::uint16_t word) {
  // The word is stored before the hook runs, so a task it wakes already reads the new event
  // registers.
  set_event_word(word);
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = interrupt_hook_;
  }
  if (hook) hook();  // outside the lock: the woken task talks to this model at once
}

void PmuModel::set_write_latency(std::chrono::microseconds latency) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_latency_ = latency;
}

// ---- Faults ---------------------------------------------------------------------------------

void PmuModel::inject_fault(PmuFault fault, unsigned times, int command) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appended in order; take_fault gives earlier plans priority.
  faults_.push_back({fault, {}, times, command});
}

void PmuModel::inject_answer(const PmuBytes& answer, unsigned times, int command) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({PmuFault::kRawAnswer, answer, times, command});
}

std::optional<PmuModel::FaultPlan> PmuModel::take_fault(std::uint8_t command) {
  // Called with the lock held from take_request. It takes the first plan aimed at this command or
  // at any command, and removes it once its count runs out: with times 2, the first two matching
  // requests get the fault.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->command != kAnyCommand && it->command != command) continue;
    FaultPlan plan = *it;
    if (--it->remaining == 0) faults_.erase(it);
    return plan;
  }
  return std::nullopt;
}

// ---- Inspection -----------------------------------------------------------------------------

std::vector<PmuFrame> PmuModel::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<PmuBytes> PmuModel::frame_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PmuBytes> out;
  out.reserve(frames_.size());
  for (const auto& f : frames_) out.push_back(f.bytes);
  return out;
}

bool PmuModel::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Woken by take_request's notify_all on each logged frame. Returns false if fewer than count
  // frames are logged when the timeout expires.
  return frames_changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

void PmuModel::clear_frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  frames_.clear();
  // The pending answer survives but loses its frame index, so on_read will not stamp a frame in
  // the cleared log.
  if (pending_) pending_->frame = kNoFrame;
}

// Takes a reference so the field is read only while the lock is held.
int PmuModel::counter(const int& value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return value;
}

int PmuModel::reads() const { return counter(reads_); }
int PmuModel::failed_writes() const { return counter(failed_writes_); }
int PmuModel::overruns() const { return counter(overruns_); }
int PmuModel::unrequested_reads() const { return counter(unrequested_reads_); }
int PmuModel::crossed_answers() const { return counter(crossed_answers_); }
int PmuModel::bad_sizes() const { return counter(bad_sizes_); }

// ---- The device -----------------------------------------------------------------------------

PmuBytes PmuModel::answer_to(std::uint8_t code, std::uint8_t argument) {
  const Command* command = find_command(code);
  // Unknown codes are neither counted in requests_ nor change any register.
  if (command == nullptr) return frame(kErrorEcho, code);
  ++requests_[code];
  switch (command->kind) {
    case Kind::kQuery:
      // A query ignores its argument and answers the target register.
      return frame(code, values_[command->target]);
    case Kind::kStoreArgument:
      values_[command->target] = argument;
      break;
    case Kind::kStoreFixed:
      values_[command->target] = command->fixed;
      break;
    case Kind::kAcknowledge:
      break;
  }
  // Stores and acknowledgements echo the code and the argument back.
  return frame(code, argument);
}

ssize_t PmuModel::on_write(int fd, const void* buf, std::size_t count) {
  std::chrono::microseconds latency{0};
  std::function<void()> hook;
  const ssize_t rc = take_request(fd, buf, count, latency, hook);
  // Latency is taken even for rejected writes. Sleeping outside the lock lets reads and inspection
  // proceed meanwhile.
  if (latency.count() > 0) std::this_thread::sleep_for(latency);  // outside the model's lock
  if (hook) hook();
  return rc;
}

ssize_t PmuModel::take_request(int, const void* buf, std::size_t count,
                               std::chrono::microseconds& latency, std::function<void()>& hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  latency = write_latency_;
  // Only whole frames are accepted; any other size is counted and rejected before anything is
  // logged.
  if (count != kNoAnswerFrame.size()) {
    ++bad_sizes_;
    return -EINVAL;
  }
  PmuBytes request{};
  std::memcpy(request.data(), buf, request.size());
  const bool valid =
      request[0] == kStartMark && request[3] == checksum(request[0], request[1], request[2]);
  // Malformed requests consume no fault plan.
  std::optional<FaultPlan> fault = valid ? take_fault(request[1]) : std::nullopt;
  // A failed write is counted but not logged, and the earlier pending answer stays in place.
  if (fault && fault->fault == PmuFault::kFailedWrite) {
    ++failed_writes_;
    return -EIO;
  }

  // Each accepted write is logged with its time, the writing thread and whether it was well
  // formed.
  frames_.push_back({request, std::chrono::steady_clock::now(), pthread_self(), valid});
  frames_changed_.notify_all();
  // A request written while an earlier answer is unread counts as an overrun, and the earlier
  // answer is replaced.
  if (pending_) ++overruns_;
  // Malformed requests leave the no-answer frame pending, so the next read still returns a full
  // frame.
  Pending next{kNoAnswerFrame, false, pthread_self(), frames_.size() - 1};
  // Runs even when a fault will replace the answer, so registers and request counts change as for
  // an unfaulted request.
  if (valid) next.answer = answer_to(request[1], request[2]);
  // Hooks fire only for well-formed, unfaulted requests. The function is copied so on_write can
  // call it after the lock is released.
  if (valid && !fault) hook = command_hooks_[request[1]];
  if (fault) {
    PmuBytes& a = next.answer;
    switch (fault->fault) {
      case PmuFault::kWrongChecksum:
        // Flips checksum bits, so the answer's checksum no longer matches its first three bytes.
        a[3] = static_cast<std::uint8_t>(a[3] ^ 0x5A);
        break;
      case PmuFault::kWrongEcho:
        // Echoes the next code: request 0x10 is answered with echo 0x11, keeping the real data.
        // The uint8_t cast wraps 0xFF to 0x00.
        a = frame(static_cast<std::uint8_t>(request[1] + 1), a[2]);
        break;
      case PmuFault::kNoAnswer:
        a = kNoAnswerFrame;
        break;
      case PmuFault::kShortRead:
        // The full answer is kept, but the read will deliver only part of it.
        next.short_read = true;
        break;
      case PmuFault::kRawAnswer:
        a = fault->raw;
        break;
      case PmuFault::kFailedWrite:
        break;
    }
  }
  pending_ = next;
  return static_cast<ssize_t>(count);
}

ssize_t PmuModel::on_read(int, void* buf, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count != kNoAnswerFrame.size()) {
    ++bad_sizes_;
    return -EINVAL;
  }
  ++reads_;
  if (!pending_) {
    // A read with nothing pending still returns a full no-answer frame and is counted as
    // unrequested.
    ++unrequested_reads_;
    std::memcpy(buf, kNoAnswerFrame.data(), kNoAnswerFrame.size());
    return static_cast<ssize_t>(kNoAnswerFrame.size());
  }
  const Pending answer = *pending_;
  // Each answer is delivered once; a second read without a new write counts as unrequested.
  pending_.reset();
  if (answer.frame != kNoFrame)
    frames_[answer.frame].answered_at = std::chrono::steady_clock::now();
  // Counted when the answer is read on a different thread from the one that wrote the request.
  if (!pthread_equal(answer.asker, pthread_self())) ++crossed_answers_;
  // Under the short-read fault, only the first two bytes are copied and reported.
  const std::size_t size = answer.short_read ? 2 : answer.answer.size();
  std::memcpy(buf, answer.answer.data(), size);
  return static_cast<ssize_t>(size);
}

void PrintTo(const PmuBytes& bytes, std::ostream* out) {
  // Eleven characters for four two-digit bytes and three spaces, plus the terminating NUL.
  char text[12];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  *out << text;
}

void PrintTo(const PmuFrame& frame, std::ostream* out) {
  PrintTo(frame.bytes, out);
  *out << (frame.valid ? "" : " (malformed)");
}

}  // namespace vboard
