// Circuit-switched data calls: dialling and its outcome, hang-up, the call settings kept in NOR
// flash, and the call's data both ways.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "board/nor_layout.h"
#include "core/sleep.h"
#include "gsm/gsm_state.h"
#include "gsm/gsm_task.h"
#include "gsm/gsm_transport.h"
#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "orv/api_nor.h"
#include "orv/api_uart.h"

namespace orv::gsm {

namespace {

constexpr std::size_t kCommandBuffer = 1024;
// "ATD", the number, "\r" and the terminator fit the command buffer.
constexpr std::size_t kMaxNumber = kCommandBuffer - 3 - 1 - 1;
// What a dial string may hold: digits, the modifiers and pauses. Nothing that ends a command
// line or starts another.
constexpr std::string_view kDialCharacters = "0123456789+*#ABCDabcd,WwPpTt";
constexpr int kDialPolls = 30;
constexpr std::int32_t kDialPollMs = 1000;

struct Outcome {
  const char* text;
  std::int32_t code;
};
// Polled in this order; an answer holding only "ERROR" is none of them.
constexpr Outcome kOutcomes[] = {
    {"OK", API_ERR_NO_ERROR},
    {"CONNECT", API_ERR_NO_ERROR},
    {"NO CARRIER", API_ERR_CSD_NO_CARRIER},
    {"BUSY", API_ERR_CSD_BUSY},
    {"NO ANSWER", API_ERR_CSD_NO_ANSWER},
};

// Where the task's connection counts stood when a dial went out: the call it connects is the
// one counted after, and it is connected only if no end was counted since.
struct DialMark {
  std::uint32_t connects = 0;
  std::uint32_t ends = 0;
};
DialMark g_last_dial;  // guarded by gsm_lock

bool valid_number(const char* number) {
  if (number == nullptr) return false;
  const std::size_t length = strnlen(number, kMaxNumber + 1);
  if (length == 0 || length > kMaxNumber) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (kDialCharacters.find(number[i]) == std::string_view::npos) return false;
  }
  return true;
}

// The GSM lock is held. Sends a dial command; its outcome is counted from now.
std::int32_t send_dial(const char* command) {
  GsmState& gsm = state();
  g_last_dial = {gsm.connects.load(), gsm.ends.load()};
  gsm.csd_dial_out.store(1);
  const std::int32_t rc = gsm_send(command);
  if (rc != API_ERR_NO_ERROR) gsm.csd_dial_out.store(0);
  return rc;
}

// One look at the answer: true with the outcome's code when there is one.
bool poll_outcome(std::int32_t& code) {
  for (const Outcome& outcome : kOutcomes) {
    if (response_contains(outcome.text)) {
      code = outcome.code;
      return true;
    }
  }
  return false;
}

std::int32_t connected(bool& callback_due) {
  GsmState& gsm = state();
  gsm.csd_dial_out.store(0);
  // A call that ended since the dial (in its first second, say) is not taken for connected.
  if (gsm.ends.load() != g_last_dial.ends) return API_ERR_CSD_NO_CARRIER;
  if (gsm.connects.load() == g_last_dial.connects) {
    // "OK" without "CONNECT": the task saw no connection, so the data start here.
    start_link_data();
    gsm.connects.fetch_add(1);
  }
  gsm.command_mode.store(0);
  // The task marked the call when it saw "CONNECT" and ran the callback: one per connection.
  if (gsm.csd_active.exchange(1) == 0) callback_due = true;
  return API_ERR_NO_ERROR;
}

std::int32_t outcome_of(std::int32_t code, bool& callback_due) {
  if (code == API_ERR_NO_ERROR) return connected(callback_due);
  state().csd_dial_out.store(0);
  return code;
}

std::int32_t hang_up_pending_dial() {
  state().csd_dial_out.store(0);
  std::int32_t rc = gsm_enter_command_mode();
  if (rc == API_ERR_NO_ERROR) rc = gsm_send("ATH\r");
  if (rc == API_ERR_NO_ERROR) rc = gsm_wait_answer("OK", kCommandWaitS);
  if (rc != API_ERR_NO_ERROR) return rc;
  state().csd_active.store(0);
  return API_ERR_CSD_DIAL_TIMEOUT;
}

std::int32_t wait_dial_result(bool& callback_due) {
  for (int poll = 0; poll < kDialPolls; ++poll) {
    core::sleep_ms(kDialPollMs);
    std::int32_t code = API_ERR_NO_ERROR;
    if (poll_outcome(code)) return outcome_of(code, callback_due);
  }
  return hang_up_pending_dial();
}

std::int32_t dial(const char* number, bool wait) {
  if (!valid_number(number)) return API_ERR_INVALID_PARAMETERS;
  GsmState& gsm = state();
  bool callback_due = false;
  std::int32_t rc = API_ERR_NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(gsm.gsm_lock);
    rc = gsm_enter_command_mode();
    if (rc == API_ERR_NO_ERROR) rc = gsm_wait_init_complete();
    if (rc == API_ERR_NO_ERROR) {
      char command[kCommandBuffer];
      std::snprintf(command, sizeof command, "ATD%s\r", number);
      rc = send_dial(command);
    }
    if (rc == API_ERR_NO_ERROR && wait) rc = wait_dial_result(callback_due);
  }
  if (callback_due) run_callback();
  return rc;
}

// The first character of the value's decimal text, as the NOR settings keep it.
std::int32_t store_setting(std::uint32_t address, std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return API_NOR_Write(address, text, 1, nullptr);
}

std::int32_t read_setting(std::uint32_t address, char& value) {
  std::int32_t count = 0;
  value = '\0';
  const std::int32_t rc = API_NOR_Read(address, &value, 1, &count);
  if (rc != API_ERR_NO_ERROR || count != 1) {
    value = '\0';
    return rc != API_ERR_NO_ERROR ? rc : API_ERR_NOR_READ;
  }
  return API_ERR_NO_ERROR;
}

// The call ended by hanging up: its data go, a blocked reader returns 89.
void hang_up_link() {
  GsmState& gsm = state();
  {
    std::lock_guard<std::mutex> lock(gsm.ring_mutex);
    gsm.ring.clear();
    if (gsm.link_ended.exchange(1) == 0) gsm.ends.fetch_add(1);
    gsm.csd_active.store(0);
  }
  gsm.data_ready.notify_all();
}

bool connection_open(const GsmState& gsm) {
  return gsm.csd_active.load() != 0 || gsm.psd_active.load() != 0;
}

}  // namespace

// Takes call data from the ring, blocking until some came or the connection ended.
std::int32_t gsm_read_data(void* destination, std::int32_t maximum, std::int32_t* count) {
  GsmState& gsm = state();
  if (maximum == 0) {
    *count = 0;
    return API_ERR_NO_ERROR;
  }
  std::size_t taken = 0;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock(gsm.ring_mutex);
    // The look and the wait are one under the lock: the task's push cannot fall between them.
    ++gsm.readers_waiting;
    gsm.data_ready.wait(lock, [&gsm] {
      return !gsm.ring.empty() || gsm.link_ended.load() != 0 || !connection_open(gsm);
    });
    --gsm.readers_waiting;
    if (gsm.ring.empty()) {
      gsm.csd_active.store(0);
      gsm.psd_active.store(0);
      *count = 0;
      return API_ERR_GSM_CONNECTION;
    }
    taken = gsm.ring.pop(static_cast<char*>(destination), static_cast<std::size_t>(maximum));
    wake = gsm.task_held_back;
    gsm.task_held_back = false;
  }
  if (wake) wake_task();  // the task stopped reading on a full ring
  *count = static_cast<std::int32_t>(taken);
  return API_ERR_NO_ERROR;
}

}  // namespace orv::gsm

namespace gsm = orv::gsm;

int32_t API_GSM_CSD_Dial(const char* number) { return gsm::dial(number, true); }

int32_t API_GSM_CSD_DialNoWait(const char* number) { return gsm::dial(number, false); }

int32_t API_GSM_CSD_PollDial(int32_t hang_up_if_pending) {
  gsm::GsmState& state = gsm::state();
  bool callback_due = false;
  std::int32_t rc = API_ERR_NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(state.gsm_lock);
    std::int32_t code = API_ERR_NO_ERROR;
    if (gsm::poll_outcome(code)) {
      rc = gsm::outcome_of(code, callback_due);
    } else if (hang_up_if_pending == 0) {
      rc = API_ERR_CSD_NO_CONNECTION;
    } else {
      rc = gsm::hang_up_pending_dial();
    }
  }
  if (callback_due) gsm::run_callback();
  return rc;
}

int32_t API_GSM_CSD_Redial(int32_t count) {
  gsm::GsmState& state = gsm::state();
  bool callback_due = false;
  std::int32_t rc = API_ERR_NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(state.gsm_lock);
    rc = gsm::store_setting(orv::nor::kRedialAttemptsAddress, count);
    if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_enter_command_mode();
    if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_wait_init_complete();
    for (std::int32_t attempt = 0; rc == API_ERR_NO_ERROR && attempt < count; ++attempt) {
      rc = gsm::send_dial("ATDL\r");
      if (rc != API_ERR_NO_ERROR) break;
      rc = gsm::wait_dial_result(callback_due);
      if (rc == API_ERR_NO_ERROR) break;
      if (attempt + 1 < count) rc = API_ERR_NO_ERROR;  // the next attempt
    }
  }
  if (callback_due) gsm::run_callback();
  return rc;
}

int32_t API_GSM_CSD_SetAutoDial(int32_t enable) {
  gsm::GsmState& state = gsm::state();
  bool callback_due = false;
  std::int32_t rc = API_ERR_NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(state.gsm_lock);
    rc = gsm::store_setting(orv::nor::kAutoDialAddress, enable);
    if (rc == API_ERR_NO_ERROR && enable != 0) {
      rc = gsm::gsm_enter_command_mode();
      if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_wait_init_complete();
      if (rc == API_ERR_NO_ERROR) rc = gsm::send_dial("ATD>SM1\r");
      if (rc == API_ERR_NO_ERROR) rc = gsm::wait_dial_result(callback_due);
    }
    if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_resume_data_mode();
  }
  if (callback_due) gsm::run_callback();
  return rc;
}

int32_t API_GSM_CSD_GetAutoDial(int32_t* value) {
  if (value == nullptr) return API_ERR_INVALID_PARAMETERS;
  char stored = '\0';
  if (gsm::read_setting(orv::nor::kAutoDialAddress, stored) != API_ERR_NO_ERROR) {
    return API_ERR_PSD_GET_AUTODIAL;
  }
  *value = stored == '0' ? 0 : 1;
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_CSD_GetRedialCount(int32_t* value) {
  if (value == nullptr) return API_ERR_INVALID_PARAMETERS;
  char stored = '\0';
  if (gsm::read_setting(orv::nor::kRedialAttemptsAddress, stored) != API_ERR_NO_ERROR) {
    return API_ERR_PSD_GET_REDIAL;
  }
  return gsm::gsm_digit(stored, value);
}

int32_t API_GSM_CSD_HangUp(void) {
  gsm::GsmState& state = gsm::state();
  std::lock_guard<std::mutex> lock(state.gsm_lock);
  std::int32_t rc = gsm::gsm_enter_command_mode();
  if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_send("ATH\r");
  if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_wait_answer("OK", gsm::kCommandWaitS);
  if (rc == API_ERR_NO_ERROR) gsm::hang_up_link();
  return rc;
}

int32_t API_GSM_CSD_Write(const void* data, int32_t length, int32_t* written) {
  if (data == nullptr || written == nullptr || length < 0) return API_ERR_INVALID_PARAMETERS;
  gsm::GsmState& state = gsm::state();
  if (state.csd_active.load() == 0) return API_ERR_CSD_NO_CONNECTION;
  // No command exchange is in progress while the GSM lock is held: the data cannot land next
  // to "+++" or reach the modem in command mode.
  std::lock_guard<std::mutex> lock(state.gsm_lock);
  if (state.csd_active.load() == 0) return API_ERR_CSD_NO_CONNECTION;
  if (state.link_ended.load() != 0) return API_ERR_GSM_CONNECTION;
  const std::int32_t rc = gsm::gsm_enter_online_mode();
  if (rc != API_ERR_NO_ERROR) return rc;
  std::int32_t count = 0;
  {
    std::lock_guard<std::mutex> port(state.port_write);
    count = API_UART_Write(gsm::kGsmPort, data, length);
  }
  *written = count > 0 ? count : 0;
  return count == length ? API_ERR_NO_ERROR : API_ERR_GSM_WRITE;
}

int32_t API_GSM_CSD_Read(void* destination, int32_t maximum, int32_t* count) {
  if (maximum < 0) return API_ERR_PSD_NEGATIVE_READ;
  if (destination == nullptr || count == nullptr) return API_ERR_INVALID_PARAMETERS;
  gsm::GsmState& state = gsm::state();
  if (state.csd_active.load() == 0) return API_ERR_CSD_NO_CONNECTION;
  if (state.command_mode.load() != 0 && state.link_ended.load() == 0) {
    // Paused by a command: resume, unless the command's own caller does so first.
    std::lock_guard<std::mutex> lock(state.gsm_lock);
    const std::int32_t rc = gsm::gsm_enter_online_mode();
    if (rc != API_ERR_NO_ERROR) return rc;
  }
  return gsm::gsm_read_data(destination, maximum, count);
}
