/*
 * Carries out the steps of the AT command transport: writing a command, waiting for its answer,
 * switching the modem between data and command mode, and polling start-up. Every wait polls
 * `response_contains` on the answer the GSM task collects, in 100 ms steps. `gsm_send` empties
 * that answer before each write, so a wait sees only bytes that arrived after its command. The
 * flags shared with the task live in `GsmState`: command_mode, escape_pending, escape_sent,
 * resuming, the late-answer pair and the count of waiting callers.
 */
#include "gsm/gsm_transport.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/sleep.h"
#include "gsm/gsm_state.h"
#include "gsm/gsm_task.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"

namespace orv::gsm {

namespace {

constexpr const char* kEscape = "+++";
constexpr const char* kAttention = "AT\r";
constexpr std::int32_t kEscapeGuardMs = 1000;  // silence before "+++"
constexpr int kEscapeAttempts = 2;
constexpr std::int32_t kEscapeOkWaitS = 3;
constexpr std::int32_t kEscapeEchoWaitS = 1;
constexpr std::int32_t kAttentionWaitS = 2;
// Each round waits for its "OK" and then pauses 250 ms, so 200 rounds take more than 50 s before
// the start-up is reported unfinished.
constexpr int kInitRounds = 200;
constexpr std::int32_t kInitRoundPauseMs = 250;
constexpr std::int32_t kInitWaitS = 1;

struct WipError {
  const char* number;
  std::int32_t code;
};

// The WIP stack's error numbers, tried in this order; the first present in the answer decides.
constexpr std::array<WipError, 38> kWipErrors = {{
    {"800", API_ERR_WIP_INVALID_OPTION},
    {"801", API_ERR_WIP_INVALID_OPTION_VALUE},
    {"802", API_ERR_WIP_NO_MEMORY},
    {"803", API_ERR_WIP_STACK_NOT_ALLOWED},
    {"804", API_ERR_WIP_DEVICE_OPEN},
    {"805", API_ERR_WIP_NO_INTERFACE},
    {"806", API_ERR_WIP_BEARER_NOT_ALLOWED},
    {"807", API_ERR_WIP_BEARER_BUSY},
    {"808", API_ERR_WIP_BEARER_NO_ANSWER},
    {"809", API_ERR_WIP_BEARER_NO_CARRIER},
    {"810", API_ERR_WIP_BEARER_NO_SIM},
    {"811", API_ERR_WIP_BEARER_SIM_NOT_READY},
    {"812", API_ERR_WIP_BEARER_GPRS_FAILURE},
    {"813", API_ERR_WIP_BEARER_LCP},
    {"814", API_ERR_WIP_BEARER_AUTH},
    {"815", API_ERR_WIP_BEARER_IPCP},
    {"816", API_ERR_WIP_BEARER_PEER_TERMINATED},
    {"817", API_ERR_WIP_BEARER_PEER_NO_ECHO},
    {"818", API_ERR_WIP_CALL_REFUSED},
    {"819", API_ERR_WIP_PING_CHANNEL},
    {"820", API_ERR_WIP_FLASH_WRITE},
    {"821", API_ERR_WIP_FLASH_READ},
    {"830", API_ERR_WIP_BAD_INDEX},
    {"831", API_ERR_WIP_BAD_STATE},
    {"832", API_ERR_WIP_BAD_PORT},
    {"833", API_ERR_WIP_BAD_PORT_STATE},
    {"835", API_ERR_WIP_NOT_SUPPORTED},
    {"836", API_ERR_WIP_ALLOCATION},
    {"837", API_ERR_WIP_BAD_PROTOCOL},
    {"838", API_ERR_WIP_NO_FREE_SOCKET},
    {"839", API_ERR_WIP_CHANNEL_CREATE},
    {"840", API_ERR_WIP_FTP_ACTIVE},
    {"841", API_ERR_WIP_PEER_CLOSE},
    {"842", API_ERR_WIP_UNREACHABLE},
    {"843", API_ERR_WIP_CONNECTION_RESET},
    {"844", API_ERR_WIP_STACK_STARTED},
    {"850", API_ERR_WIP_CONFIG_STACK},
    {"851", API_ERR_WIP_BAD_STATE},
}};

// The command must be exactly three bytes, "+++" or "AT\r"; a longer command that starts with
// either is refused in data mode.
bool is_escape_text(const char* command, std::size_t length) {
  return (length == 3 && std::memcmp(command, kEscape, 3) == 0) ||
         (length == 3 && std::memcmp(command, kAttention, 3) == 0);
}

// A caller waits for an answer: the task reads the port even when the ring is full.
class AnswerAwaited {
 public:
  // The count is raised before the wake, so the task sees a waiting caller when it rechecks its
  // flags.
  AnswerAwaited() {
    state().commands_waiting.fetch_add(1);
    wake_task();
  }
  // Runs on every return from the waiting scope, early ones included; copying is deleted so each
  // increment has exactly one decrement.
  ~AnswerAwaited() { state().commands_waiting.fetch_sub(1); }
  AnswerAwaited(const AnswerAwaited&) = delete;
  AnswerAwaited& operator=(const AnswerAwaited&) = delete;
};

// The escape failed: the modem is taken to be still in data mode.
std::int32_t escape_failed(std::int32_t code) {
  GsmState& gsm = state();
  gsm.escape_pending.store(0);
  gsm.escape_sent.store(0);
  gsm.command_mode.store(0);
  return code;
}

}  // namespace

std::int32_t gsm_send(const char* command) { return gsm_send(command, std::strlen(command)); }

std::int32_t gsm_send(const char* command, std::size_t length) {
  GsmState& gsm = state();
  // In data mode only the escape text may be written; anything else would go out as user data.
  if (gsm.command_mode.load() == 0 && !is_escape_text(command, length)) {
    return API_ERR_GSM_INVALID_MODE;
  }
  // Emptied before the write, not after, so a fast answer to this command is not thrown away.
  clear_response();
  std::int32_t written = 0;
  {
    // port_write keeps writes from different threads from interleaving on the port.
    std::lock_guard<std::mutex> lock(gsm.port_write);
    written = API_UART_Write(kGsmPort, command, static_cast<std::int32_t>(length));
  }
  return written == static_cast<std::int32_t>(length) ? API_ERR_NO_ERROR : API_ERR_GSM_WRITE;
}

std::int32_t gsm_wait_for(const char* pattern, std::int32_t seconds) {
  if (seconds < 0) return API_ERR_TIMEOUT;
  AnswerAwaited awaited;
  // For example, 3 s gives 31 checks, about 3.1 s; 0 s gives one check with no sleep.
  const std::int32_t checks = 10 * seconds + 1;
  for (std::int32_t check = 0; check < checks; ++check) {
    if (seconds > 0) core::sleep_ms(kWaitStepMs);
    // The pattern is tested first, so an answer that holds both the pattern and "ERROR" counts as
    // success.
    if (response_contains(pattern)) return API_ERR_NO_ERROR;
    if (response_contains("ERROR")) return API_ERR_GSM_ACK;
  }
  return API_ERR_TIMEOUT;
}

std::int32_t gsm_wait_answer(const char* pattern, std::int32_t seconds) {
  GsmState& gsm = state();
  // Cleared before the wait, so only a late answer taken during this wait stops the next one from
  // being chased.
  gsm.late_answer_taken.store(0);
  const std::int32_t rc = gsm_wait_for(pattern, seconds);
  // Two silent commands in a row are not chased: after a wait that took a late answer, the
  // next answer is taken as its own.
  if (rc == API_ERR_TIMEOUT && seconds > 0 && gsm.late_answer_taken.load() == 0) {
    gsm.late_answer_owed.store(1);
  }
  return rc;
}

std::int32_t gsm_map_wip_error(std::int32_t code) {
  // Only an ERROR answer is mapped; for example, an answer holding "831" gives
  // API_ERR_WIP_BAD_STATE, because no earlier number is a substring of it.
  if (code != API_ERR_GSM_ACK) return code;
  for (const WipError& error : kWipErrors) {
    if (response_contains(error.number)) return error.code;
  }
  return code;
}

std::int32_t gsm_enter_command_mode() {
  GsmState& gsm = state();
  if (gsm.command_mode.load() == 1) {
    gsm.escape_pending.store(0);
    return API_ERR_NO_ERROR;
  }
  // Set before the guard time, so a framed "OK" in data mode is read as the escape's answer.
  gsm.escape_pending.store(1);
  core::sleep_ms(kEscapeGuardMs);
  std::int32_t rc = API_ERR_TIMEOUT;
  bool escaped = false;
  // Each attempt waits 3 s for "OK", then 1 s for the echoed "+++", then sends "AT\r" and waits 2
  // s for "OK". A send failure ends everything at once.
  for (int attempt = 0; attempt < kEscapeAttempts && !escaped; ++attempt) {
    rc = gsm_send(kEscape);
    if (rc != API_ERR_NO_ERROR) return escape_failed(rc);
    gsm.escape_sent.store(1);
    rc = gsm_wait_for("OK", kEscapeOkWaitS);
    if (rc == API_ERR_NO_ERROR) break;
    rc = gsm_wait_for(kEscape, kEscapeEchoWaitS);
    if (rc == API_ERR_NO_ERROR) break;
    rc = gsm_send(kAttention);
    if (rc == API_ERR_NO_ERROR) rc = gsm_wait_for("OK", kAttentionWaitS);
    escaped = rc == API_ERR_NO_ERROR;
  }
  if (rc != API_ERR_NO_ERROR) return escape_failed(rc);

  // From here on command mode is assumed; the final AT check confirms it, and command mode is
  // cleared again if that check fails.
  gsm.command_mode.store(1);
  rc = gsm_send(kAttention);
  if (rc != API_ERR_NO_ERROR) return escape_failed(rc);
  rc = gsm_wait_for("OK", kAttentionWaitS);
  // The escape flags are cleared whatever the check gives.
  gsm.escape_pending.store(0);
  gsm.escape_sent.store(0);
  if (rc != API_ERR_NO_ERROR) gsm.command_mode.store(0);
  return rc;
}

std::int32_t gsm_resume_data_mode() {
  GsmState& gsm = state();
  // An open IP channel is resumed ahead of a call.
  if (gsm.psd_active.load() != 0) return gsm_enter_wip_data_mode();
  if (gsm.csd_active.load() != 0) return gsm_enter_online_mode();
  return API_ERR_NO_ERROR;
}

std::int32_t gsm_enter_wip_data_mode() {
  GsmState& gsm = state();
  if (gsm.command_mode.load() == 0) return API_ERR_NO_ERROR;
  char command[32];
  const bool udp = gsm.ip_protocol.load() == 1;
  // ip_protocol 1 selects the first form; the channel argument is always 1.
  std::snprintf(command, sizeof command, udp ? "AT+WIPDATA=1,%d,1\r" : "AT+WIPDATA=2,%d,2\r", 1);
  std::int32_t rc = gsm_send(command);
  // `gsm_wait_answer` keeps a late "CONNECT" from satisfying the next command's wait.
  if (rc == API_ERR_NO_ERROR) rc = gsm_wait_answer("CONNECT", kCommandWaitS);
  if (rc != API_ERR_NO_ERROR) return rc;
  // Data mode is recorded only after "CONNECT" arrives.
  gsm.command_mode.store(0);
  return API_ERR_NO_ERROR;
}

std::int32_t gsm_enter_online_mode() {
  GsmState& gsm = state();
  // With no call to resume, no command mode to leave, or a link that has already ended, nothing is
  // sent and the result is success.
  if (gsm.csd_active.load() == 0 || gsm.command_mode.load() == 0 || gsm.link_ended.load() != 0) {
    return API_ERR_NO_ERROR;
  }
  // Real modems answer "ATO" with "CONNECT"; "OK" is taken as well. The task switches to data
  // mode at either line, so the bytes after it are call data.
  gsm.resuming.store(1);
  std::int32_t rc = gsm_send("ATO\r");
  if (rc == API_ERR_NO_ERROR) {
    AnswerAwaited awaited;
    rc = API_ERR_TIMEOUT;
    // This gives 101 checks, about 10 s. Success lines are tested before "NO CARRIER" and "ERROR".
    for (std::int32_t check = 0; check < 10 * kCommandWaitS + 1; ++check) {
      core::sleep_ms(kWaitStepMs);
      if (response_contains("CONNECT") || response_contains("OK")) {
        rc = API_ERR_NO_ERROR;
        break;
      }
      if (response_contains("NO CARRIER")) {
        rc = API_ERR_GSM_CONNECTION;
        break;
      }
      if (response_contains("ERROR")) {
        rc = API_ERR_GSM_ACK;
        break;
      }
    }
  }
  // Cleared on every path, including a failed send.
  gsm.resuming.store(0);
  if (rc == API_ERR_NO_ERROR) gsm.command_mode.store(0);
  return rc;
}

std::int32_t gsm_wait_init_complete() {
  for (int round = 0; round < kInitRounds; ++round) {
    std::int32_t rc = gsm_send("AT+WSTR=1\r");
    if (rc != API_ERR_NO_ERROR) return rc;
    rc = gsm_wait_answer("OK", kInitWaitS);
    if (rc != API_ERR_NO_ERROR) return rc;
    // The state is read from the answer that carried the "OK".
    if (response_contains("+WSTR: 1,2")) return API_ERR_NO_ERROR;
    core::sleep_ms(kInitRoundPauseMs);
  }
  return API_ERR_GSM_INIT_NOT_FINISHED;
}

}  // namespace orv::gsm
