// The four-byte message link to the power-management unit (PMU) behind "/dev/pmu".
//
// A request is [kPmuStartMark, command, argument, XOR of the three]; the PMU answers with
// [start mark, echo of the command, data byte, XOR of the three]. One request and its answer
// belong together, so every pair is made under the process-wide PMU lock.
//
// Lock order: a module's own lock (display, GSM, extender, Bluetooth) is taken before the PMU
// lock, never after it. The PMU lock is never taken in signal context: a handler could interrupt
// the thread that holds it. It is not recursive.
#pragma once

#include <cstdint>

namespace orv::pm {

inline constexpr std::uint8_t kPmuStartMark = 0x02;
inline constexpr std::uint8_t kPmuAnyEcho = 0xFE;  // expected echo that accepts any command
inline constexpr std::int32_t kPmuRequestSpacingMs = 20;
inline constexpr int kPmuNotOpen = -1;  // pmu_descriptor() before the open and after the close

// Holds the process-wide PMU lock for its lifetime. Any thread, never a signal handler.
class PmuLockGuard {
 public:
  PmuLockGuard();
  ~PmuLockGuard();
  PmuLockGuard(const PmuLockGuard&) = delete;
  PmuLockGuard& operator=(const PmuLockGuard&) = delete;
};

// Sleeps kPmuRequestSpacingMs (the PMU needs that much between requests), then writes the
// request frame. 0, or 27 when the write does not take 4 bytes or `fd` is negative (not open:
// nothing is written and nothing slept). The caller holds the PMU lock.
std::int32_t pmu_send(int fd, std::uint8_t command, std::uint8_t argument);

// Reads one answer frame into `response` and checks it: 26 when the read does not give 4 bytes
// (or `fd` is negative: nothing is read), 29 on a bad checksum, 28 for the PMU's "no answer"
// frame 02 FF FF 02, 36 when the echo is neither `expected_command` nor kPmuAnyEcho; else 0.
// The data byte is response[2], valid only on 0. The caller holds the PMU lock.
std::int32_t pmu_receive(int fd, std::uint8_t response[4], std::uint8_t expected_command);

// With the PMU lock held: sends, pauses `pause_us` microseconds (0: none), receives expecting
// the same echo and, on success, stores the data byte in *data (when not null). Only for the
// link's own tests and PmuSession: modules call pmu_call or use a PmuSession.
std::int32_t pmu_exchange(int fd, std::uint8_t command, std::uint8_t argument, std::uint8_t* data,
                          std::int32_t pause_us = 0);

// Several exchanges under one holding of the PMU lock (queries whose bytes must come from one
// moment). The descriptor is read under the lock for each exchange, so shut-down cannot close
// it in between. Any thread, never a signal handler; blocks on the lock and 20 ms per exchange.
class PmuSession {
 public:
  PmuSession() = default;
  std::int32_t exchange(std::uint8_t command, std::uint8_t argument, std::uint8_t* data = nullptr,
                        std::int32_t pause_us = 0);

 private:
  PmuLockGuard lock_;
};

// The one PMU call of every module: takes the PMU lock, reads the descriptor under it, sends
// `command` with `argument`, pauses `pause_us` (0: none), receives expecting the same echo and
// stores the data byte in *data when not null. Codes as pmu_send and pmu_receive. Any thread,
// never a signal handler, never while holding the PMU lock (it is not recursive).
std::int32_t pmu_call(std::uint8_t command, std::uint8_t argument, std::uint8_t* data = nullptr,
                      std::int32_t pause_us = 0);

// A short pause between PMU frames, through the board's sleep.
void pmu_pause_us(std::int32_t microseconds);

// The one descriptor of "/dev/pmu" that every module uses, or kPmuNotOpen. Read it while
// holding the PMU lock when an exchange follows, so the shut-down cannot close it in between.
int pmu_descriptor();

// Opens "/dev/pmu" read-write and makes it the PMU descriptor (closing a previous one); false
// when the open fails. Takes the PMU lock for the swap.
bool open_pmu_descriptor();

// Shut-down step: closes the PMU descriptor when it is open. Takes the PMU lock, so it waits for
// the exchange in progress; must not be called while holding it.
void close_pmu_descriptor();

}  // namespace orv::pm
