#include "bluetooth/commands.h"

#include <array>
#include <cstring>

#include "bluetooth/bluetooth_state.h"
#include "core/sleep.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"

namespace orv::bluetooth {

namespace {

constexpr std::int32_t kPollMs = 100;
constexpr std::int32_t kPollsPerSecond = 1000 / kPollMs;
// The module takes its escape only with this much silence before and after it.
constexpr std::int32_t kGuardTimeMs = 1000;
constexpr std::int32_t kAnswerSeconds = 10;
constexpr std::string_view kEscape = "+++";
constexpr std::string_view kReady = "READY.";
constexpr std::string_view kEnd = "END";
constexpr std::string_view kSelectDataMode = "SELECT 0\n";
// A command line with its line feed, as the module's line buffer takes it.
constexpr std::size_t kLineSize = API_BT_COMMAND_MAX + 1;

bool write_all(std::string_view bytes) {
  const std::int32_t n =
      API_UART_Write(kPort, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return n == static_cast<std::int32_t>(bytes.size());
}

// Leaves data mode: "+++" between the guard times, answered "READY." (which the task hands
// to the answer buffer). API_ERR_BT_INVALID_MODE when it is not written or not answered.
std::int32_t escape(bool pause_link) {
  BluetoothState& s = state();
  {
    // From here on no payload write starts, and none is still under way when the guard time
    // begins: payload never lands next to the escape.
    std::unique_lock<std::mutex> lock(s.ring.mutex);
    s.link.escape_pending.store(1);
    s.link.escaped.store(1);
    if (pause_link) s.link.paused.store(1);
    s.ring.changed.wait(lock, [&] { return s.ring.writers == 0; });
  }
  core::sleep_ms(kGuardTimeMs);
  s.answer.clear();
  bool answered = write_all(kEscape);
  if (answered) {
    core::sleep_ms(kGuardTimeMs);
    answered = wait_for_answer(kReady, kAnswerSeconds) == API_ERR_NO_ERROR;
  }
  // A module that did not answer still carries the link in data mode, as far as anyone knows:
  // payload may go on, and a "READY." in it is payload.
  s.link.escape_pending.store(0);
  if (answered) {
    s.link.connected.store(0);
  } else {
    s.link.escaped.store(0);
  }
  s.ring.wake_waiters();
  return answered ? API_ERR_NO_ERROR : API_ERR_BT_INVALID_MODE;
}

}  // namespace

std::int32_t wait_for_answer(std::string_view text, std::int32_t seconds) {
  if (seconds < 0) return API_ERR_TIMEOUT;
  const std::int32_t polls = seconds * kPollsPerSecond + 1;
  for (std::int32_t poll = 0; poll < polls; ++poll) {
    core::sleep_ms(kPollMs);
    if (state().answer.contains(text)) return API_ERR_NO_ERROR;
  }
  return API_ERR_TIMEOUT;
}

std::int32_t send_command(std::string_view command, bool pause_link) {
  BluetoothState& s = state();
  if (s.link.connected.load() == 1) {
    if (const std::int32_t rc = escape(pause_link); rc != API_ERR_NO_ERROR) return rc;
  }
  if (command == kEnd) return return_to_data_mode();
  std::array<char, kLineSize> line{};
  if (command.size() + 1 > line.size()) return API_ERR_INVALID_PARAMETERS;
  std::memcpy(line.data(), command.data(), command.size());
  line[command.size()] = '\n';
  s.answer.clear();
  return write_all({line.data(), command.size() + 1}) ? API_ERR_NO_ERROR : API_ERR_BT_WRITE;
}

std::int32_t return_to_data_mode() {
  BluetoothState& s = state();
  if (s.link.connected.load() != 0 || s.link.escaped.exchange(0) == 0) return API_ERR_NO_ERROR;
  core::sleep_ms(kGuardTimeMs);
  s.answer.clear();
  // Set just before "SELECT 0": the task takes the next read as payload again.
  s.link.reselect_pending.store(1);
  if (!write_all(kSelectDataMode)) {
    s.link.reselect_pending.store(0);
    s.ring.wake_waiters();
    return API_ERR_BT_WRITE;
  }
  core::sleep_ms(kGuardTimeMs);
  s.link.connected.store(1);
  s.ring.wake_waiters();
  return API_ERR_NO_ERROR;
}

void forget_link() {
  BluetoothState& s = state();
  s.link.escaped.store(0);
  s.link.reselect_pending.store(0);
  {
    std::lock_guard<std::mutex> lock(s.ring.mutex);
    // As at the end of a link: the reader gets what is left, then the disconnection.
    if (s.link.connected.load() == 1) s.link.data_ending.store(1);
    if (s.ring.count() == 0) s.link.connected.store(0);
  }
  s.ring.wake_waiters();
}

CommandSession::CommandSession() : lock_(state().command_lock) {}

CommandSession::~CommandSession() {
  if (!finished_) finish(API_ERR_NO_ERROR);
}

std::int32_t CommandSession::finish(std::int32_t result) {
  if (finished_) return result;
  finished_ = true;
  const std::int32_t reselected = return_to_data_mode();
  BluetoothState& s = state();
  s.link.paused.store(0);
  s.ring.wake_waiters();
  return result != API_ERR_NO_ERROR ? result : reselected;
}

}  // namespace orv::bluetooth
