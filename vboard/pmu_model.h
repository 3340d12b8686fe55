// The power-management controller behind "/dev/pmu", as the API reaches it through the board's
// driver: each write is one four-byte request [02, command, argument, XOR], each read returns
// the answer to the last request [02, echo, data, XOR].
//
// The controller keeps the values it reports (temperature, batteries, power status, GNSS line
// levels, backlight, GSM power and signal, buzzer, the power-event word) and its setting
// commands change them, so a test reads back what the API did. Its answers:
//  - a malformed request (wrong start mark or checksum) is not answered: the next read gets the
//    driver's "no answer" frame 02 FF FF 02;
//  - a command it does not know is answered with the error echo 02 FF <command> XOR;
//  - an acknowledged command echoes its argument as the data byte.
// Every request is logged with its time and thread. Faults can be injected once or N times,
// optionally for one command only.
//
// State is guarded by the model's own mutex: the PMU is never used in signal context.
#pragma once

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <vector>

#include "vboard/device_model.h"

namespace vboard {

// One four-byte PMU frame. A type of its own so that a failing assertion prints it as
// "02 88 00 8A" rather than as characters.
struct PmuBytes : std::array<std::uint8_t, 4> {};
void PrintTo(const PmuBytes& bytes, std::ostream* out);

enum class PmuFault {
  kWrongChecksum,  // the answer's last byte does not match
  kWrongEcho,      // a well-checked answer that echoes another command
  kNoAnswer,       // the driver's 02 FF FF 02
  kShortRead,      // the read returns 2 bytes
  kFailedWrite,    // the request is refused with EIO and never reaches the controller
  kRawAnswer,      // the given bytes, as they are
};

struct PmuFrame {
  PmuBytes bytes;
  std::chrono::steady_clock::time_point at;
  pthread_t thread;
  bool valid;  // start mark and checksum right
  // When its answer was read; the epoch while it is unread. [at, answered_at] is the exchange,
  // which nothing else on the PMU's bus may interrupt.
  std::chrono::steady_clock::time_point answered_at{};
};
void PrintTo(const PmuFrame& frame, std::ostream* out);

class PmuModel : public DeviceModel {
 public:
  static constexpr int kAnyCommand = -1;
  static constexpr PmuBytes kNoAnswerFrame = {0x02, 0xFF, 0xFF, 0x02};

  PmuModel();

  // ---- Controller values, as the data bytes the PMU answers with.
  // Whole degrees + 30 (0x81) and hundredths (0x7A).
  void set_temperature(std::uint8_t whole_plus_30, std::uint8_t hundredths);
  // Battery 0 or 1: presence flag (0x8C/0x8D), whole volts (0x8E/0x8F), hundredths (0x83/0x84),
  // level (0x8A/0x8B).
  void set_battery(int battery, std::uint8_t flag, std::uint8_t volts, std::uint8_t hundredths,
                   std::uint8_t level);
  void set_supply_battery(std::uint8_t tenths_above_3v);  // 0x89
  void set_power_status(std::uint8_t status);             // 0x88
  // GNSS lines: 0 the status line, 1 to 4 the control lines.
  void set_gnss_line(int line, std::uint8_t level);
  std::uint8_t gnss_line(int line) const;
  void set_backlight(std::uint8_t on);
  std::uint8_t backlight() const;
  void set_gsm_signal(std::uint8_t state);
  std::uint8_t gsm_signal() const;
  void set_gsm_power(bool on);
  bool gsm_power() const;
  std::uint8_t buzzer_tone() const;
  std::uint8_t buzzer_parameter() const;
  bool buzzer_sounding() const;
  bool power_events_enabled() const;
  int command_fd_count() const;
  int bluetooth_resets() const;
  // The answer of any query command, for values without a setter of their own.
  void set_value(std::uint8_t command, std::uint8_t data);
  std::uint8_t value(std::uint8_t command) const;

  // ---- Power events.
  void set_event_word(std::uint16_t word);
  // What a PMU interrupt does on the board: called by raise_interrupt after the word is set,
  // from the test's thread (the GPIO driver's signal arrives with the GPIO model).
  void set_interrupt_hook(std::function<void()> hook);
  void raise_interrupt(std::uint16_t word);
  // What a command does elsewhere on the board (0xD3 resets the Bluetooth module): `hook` runs
  // after each well-formed request of `command` that the controller answers as usual (no fault
  // planned for it), on the requesting thread, outside the model's lock. nullptr removes it.
  void set_command_hook(std::uint8_t command, std::function<void()> hook);

  // ---- Faults: the next `times` requests (of `command` only, unless kAnyCommand) get `fault`.
  // Plans are used in the order they were given.
  void inject_fault(PmuFault fault, unsigned times = 1, int command = kAnyCommand);
  void inject_answer(const PmuBytes& answer, unsigned times = 1, int command = kAnyCommand);

  // The time the driver takes to pass a request on: each write returns only after it (real time,
  // whatever the board's time scale). 0 by default.
  void set_write_latency(std::chrono::microseconds latency);

  // ---- Inspection.
  std::vector<PmuFrame> frames() const;
  std::vector<PmuBytes> frame_bytes() const;
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_frames();
  int reads() const;
  int failed_writes() const;
  // Protocol breaches a correct driver user never causes: a request while the previous answer
  // is unread, a read with no request, an answer read by another thread than the one that asked,
  // a write or read of other than 4 bytes.
  int overruns() const;
  int unrequested_reads() const;
  int crossed_answers() const;
  int bad_sizes() const;

  // ---- The device.
  ssize_t on_read(int fd, void* buf, std::size_t count) override;
  ssize_t on_write(int fd, const void* buf, std::size_t count) override;

 private:
  struct FaultPlan {
    PmuFault fault;
    PmuBytes raw;
    unsigned remaining;
    int command;
  };
  struct Pending {
    PmuBytes answer;
    bool short_read;
    pthread_t asker;
    std::size_t frame;  // index in frames_, or kNoFrame after clear_frames
  };
  static constexpr std::size_t kNoFrame = static_cast<std::size_t>(-1);

  PmuBytes answer_to(std::uint8_t command, std::uint8_t argument);  // under mutex_
  std::optional<FaultPlan> take_fault(std::uint8_t command);        // under mutex_
  int counter(const int& value) const;
  ssize_t take_request(int fd, const void* buf, std::size_t count,
                       std::chrono::microseconds& latency,
                       std::function<void()>& hook);  // reads under mutex_

  mutable std::mutex mutex_;
  mutable std::condition_variable frames_changed_;
  std::array<std::uint8_t, 256> values_{};
  std::array<int, 256> requests_{};  // well-formed requests of each known command
  std::function<void()> interrupt_hook_;
  std::array<std::function<void()>, 256> command_hooks_;
  std::chrono::microseconds write_latency_{0};
  std::vector<FaultPlan> faults_;
  std::optional<Pending> pending_;
  std::vector<PmuFrame> frames_;
  int reads_ = 0;
  int failed_writes_ = 0;
  int overruns_ = 0;
  int unrequested_reads_ = 0;
  int crossed_answers_ = 0;
  int bad_sizes_ = 0;
};

}  // namespace vboard
