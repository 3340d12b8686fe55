// Start-up and shut-down of the GSM module, the callback, and the plain command operation.
#include <fcntl.h>
#include <termios.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/sleep.h"
#include "core/uart_ports.h"
#include "gsm/gsm_state.h"
#include "gsm/gsm_task.h"
#include "gsm/gsm_transport.h"
#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

namespace orv::gsm {

namespace {

constexpr int kStatusAttempts = 60;
constexpr std::int32_t kStatusPauseMs = 1000;
constexpr const char* kStatusPrefix = "+WSTR: ";
constexpr std::size_t kStatusDigitOffset = 9;  // "+WSTR: 1,<status>"
constexpr std::int32_t kReadyStatus = 2;

// The answer to the last API_GSM_SendCommand, kept apart: resuming the call afterwards makes
// the modem answer again.
struct CommandAnswer {
  std::mutex mutex;
  char bytes[kResponseSize] = {};
  std::size_t length = 0;  // guarded by mutex
};
CommandAnswer g_command_answer;

void keep_command_answer() {
  std::lock_guard<std::mutex> lock(g_command_answer.mutex);
  g_command_answer.length = copy_response(g_command_answer.bytes, sizeof g_command_answer.bytes);
  if (g_command_answer.length > kResponseSize) g_command_answer.length = kResponseSize;
}

// Raw 8-bit line at the speed already set, a read blocking until one byte is there.
std::int32_t configure_port() {
  const int fd = core::uart_descriptor(kGsmPort);
  termios settings{};
  if (fd < 0 || sys::tcgetattr(fd, &settings) != 0) return API_ERR_UART_SET_CONFIG;
  settings.c_iflag = IGNBRK | IGNPAR;
  settings.c_oflag = 0;
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_lflag = NOFLSH;
  std::memset(settings.c_cc, 0, sizeof settings.c_cc);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (sys::tcsetattr(fd, TCSANOW, &settings) != 0) return API_ERR_UART_SET_CONFIG;
  sys::tcflush(fd, TCIOFLUSH);
  return API_ERR_NO_ERROR;
}

std::int32_t power_up() {
  if (API_GSM_SetPower(0) != API_ERR_NO_ERROR) return API_ERR_GSM_POWER_OFF;
  if (API_GSM_SetPower(1) != API_ERR_NO_ERROR) return API_ERR_GSM_POWER_ON;
  if (API_GSM_SetModuleSignal(1) != API_ERR_NO_ERROR) return API_ERR_GSM_SIGNAL_ON;
  if (API_GSM_SetModuleSignal(0) != API_ERR_NO_ERROR) return API_ERR_GSM_SIGNAL_OFF;
  return API_ERR_NO_ERROR;
}

std::int32_t command(const char* text, std::int32_t send_failure, std::int32_t not_acked) {
  if (gsm_send(text) != API_ERR_NO_ERROR) return send_failure;
  if (gsm_wait_answer("OK", kCommandWaitS) != API_ERR_NO_ERROR) return not_acked;
  return API_ERR_NO_ERROR;
}

// "AT+WSTR=1" once a second until the start-up sequence reports 2. Every answer counts as an
// attempt, one without the status as well, so the loop ends.
std::int32_t wait_until_ready() {
  for (int attempt = 1;; ++attempt) {
    std::int32_t rc = gsm_send("AT+WSTR=1\r");
    if (rc != API_ERR_NO_ERROR) return rc;
    rc = gsm_wait_answer("OK", kCommandWaitS);
    if (rc != API_ERR_NO_ERROR) return rc;
    char answer[kResponseSize];
    std::size_t length = copy_response(answer, sizeof answer);
    if (length > sizeof answer) length = sizeof answer;
    const long at = find_text(answer, length, kStatusPrefix, std::strlen(kStatusPrefix));
    if (at >= 0 && static_cast<std::size_t>(at) + kStatusDigitOffset < length) {
      std::int32_t status = 0;
      rc = gsm_digit(answer[static_cast<std::size_t>(at) + kStatusDigitOffset], &status);
      if (rc != API_ERR_NO_ERROR) return rc;
      if (status > kReadyStatus) return API_ERR_GSM_INVALID_INIT_STATUS;
      if (status == kReadyStatus) {
        std::printf("Modem ready\r");
        std::fflush(stdout);
        return API_ERR_NO_ERROR;
      }
    }
    if (attempt >= kStatusAttempts) {
      std::printf("Modem not ready: Timeout\r");
      std::fflush(stdout);
      return API_ERR_NO_ERROR;
    }
    core::sleep_ms(kStatusPauseMs);
  }
}

std::int32_t start_up() {
  if (API_UART_Open(kGsmPort, O_RDWR | O_NOCTTY) != API_ERR_NO_ERROR) return API_ERR_GSM_OPEN;
  if (API_UART_SetBaudrate(kGsmPort, B115200) != API_ERR_NO_ERROR) {
    return API_ERR_UART_SET_BAUDRATE;
  }
  std::int32_t rc = configure_port();
  if (rc != API_ERR_NO_ERROR) return rc;
  clear_response();
  rc = power_up();
  if (rc != API_ERR_NO_ERROR) return rc;
  // What the modem said while it started is no answer: drop it, then let the task read.
  sys::tcflush(core::uart_descriptor(kGsmPort), TCIOFLUSH);
  start_task_reading();
  rc = command("ATE0\r", API_ERR_GSM_SEND_ATE0, API_ERR_GSM_ATE0_NOT_ACKED);
  if (rc != API_ERR_NO_ERROR) return rc;
  rc = command("AT+CFUN=1\r", API_ERR_GSM_SEND_CFUNC, API_ERR_GSM_CFUNC_NOT_ACKED);
  if (rc != API_ERR_NO_ERROR) return rc;
  return wait_until_ready();
}

// The state of a module that has not started: command mode, no connection, nothing owed.
void reset_state() {
  GsmState& gsm = state();
  gsm.command_mode.store(1);
  gsm.escape_pending.store(0);
  gsm.escape_sent.store(0);
  gsm.close_pending.store(0);
  gsm.resuming.store(0);
  gsm.csd_dial_out.store(0);
  gsm.late_answer_owed.store(0);
  {
    std::lock_guard<std::mutex> lock(gsm.ring_mutex);
    gsm.ring.clear();
    gsm.task_held_back = false;
    gsm.link_ended.store(0);
    gsm.csd_active.store(0);
    gsm.psd_active.store(0);
  }
  // A reader blocked on the ring finds no connection and returns.
  wake_readers();
}

void fill_channels() {
  GsmState& gsm = state();
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    gsm.channels[i].index = static_cast<std::int32_t>(i + 1);
    gsm.channels[i].reserved = 0;
    gsm.channels[i].state.store(-1);
  }
}

// The task stops reading before the port closes: no read ever reaches a closed descriptor.
void stop_reading_and_close() {
  park_task();
  reset_state();
  API_UART_Close(kGsmPort);
}

}  // namespace

}  // namespace orv::gsm

namespace gsm = orv::gsm;

int32_t API_GSM_Initialize(void) {
  gsm::GsmState& state = gsm::state();
  if (state.initialised.load() != 0) return API_ERR_NO_ERROR;
  gsm::fill_channels();
  std::int32_t rc = API_ERR_NO_ERROR;
  {
    // GSM lock, then the PMU lock inside the power operations.
    std::lock_guard<std::mutex> lock(state.gsm_lock);
    gsm::reset_state();
    rc = gsm::start_up();
    if (rc != API_ERR_NO_ERROR) gsm::stop_reading_and_close();
  }
  if (rc != API_ERR_NO_ERROR) {
    API_GSM_SetPower(0);
    return rc;
  }
  state.initialised.store(1);
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_Cleanup(void) {
  gsm::GsmState& state = gsm::state();
  gsm::stop_reading_and_close();
  state.initialised.store(0);
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_SetCallback(GsmEventCallback callback) {
  if (callback == nullptr) return API_ERR_GSM_NULL_CALLBACK;
  gsm::state().event_callback.store(callback);
  return API_ERR_NO_ERROR;
}

int32_t API_GSM_SendCommand(const char* command) {
  if (command == nullptr) return API_ERR_INVALID_PARAMETERS;
  gsm::GsmState& state = gsm::state();
  std::lock_guard<std::mutex> lock(state.gsm_lock);
  std::int32_t rc = gsm::gsm_enter_command_mode();
  if (rc != API_ERR_NO_ERROR) return rc;
  rc = gsm::gsm_send(command);
  if (rc == API_ERR_NO_ERROR) rc = gsm::gsm_wait_answer("OK", gsm::kCommandWaitS);
  gsm::keep_command_answer();
  // A call paused for the command goes on, as after every query: a reader blocked on it
  // would otherwise wait for ever.
  const std::int32_t resumed = gsm::gsm_resume_data_mode();
  return rc != API_ERR_NO_ERROR ? rc : resumed;
}

int32_t API_GSM_GetResponse(char* buffer, int32_t size, int32_t* length) {
  if (buffer == nullptr || size < 1) return API_ERR_INVALID_PARAMETERS;
  gsm::CommandAnswer& answer = gsm::g_command_answer;
  std::lock_guard<std::mutex> lock(answer.mutex);
  const std::size_t copied = answer.length < static_cast<std::size_t>(size) - 1
                                 ? answer.length
                                 : static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, answer.bytes, copied);
  buffer[copied] = '\0';
  if (length != nullptr) *length = static_cast<std::int32_t>(copied);
  return API_ERR_NO_ERROR;
}
