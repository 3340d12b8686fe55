// The AT command transport: every GSM operation is a sequence of these steps. The caller of the
// steps that talk to the modem holds the GSM lock (start-up, the public operations).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::gsm {

// Checks of a wait: every 100 ms, 10 per second and one more.
inline constexpr std::int32_t kWaitStepMs = 100;
inline constexpr std::int32_t kCommandWaitS = 10;  // the usual wait for "OK"

// Writes one command (all but "+++" end in "\r"). API_ERR_GSM_INVALID_MODE in data mode for
// anything but "+++" and "AT\r" (nothing written); API_ERR_GSM_WRITE for a failed or short
// write. The answer is collected from empty.
std::int32_t gsm_send(const char* command);
std::int32_t gsm_send(const char* command, std::size_t length);

// Waits until `pattern` is in the answer: 10 x seconds + 1 checks, each after a 100 ms sleep
// when seconds is above 0. API_ERR_NO_ERROR; API_ERR_GSM_ACK when the answer holds "ERROR" and
// not the pattern; API_ERR_TIMEOUT (at once for negative seconds).
std::int32_t gsm_wait_for(const char* pattern, std::int32_t seconds);

// As gsm_wait_for, for the answer of a command just sent: when it times out, the answer may
// still come, and it must not satisfy the next command's wait: the next "OK" or "ERROR" line
// is taken as that late answer (once; not again after a wait that took one).
std::int32_t gsm_wait_answer(const char* pattern, std::int32_t seconds);

// A 92 turned into the WIP error its answer names; other codes unchanged.
std::int32_t gsm_map_wip_error(std::int32_t code);

// From data mode to command mode ("+++" between guard times); API_ERR_NO_ERROR at once in
// command mode.
std::int32_t gsm_enter_command_mode();
// Back to the connection a command interrupted: an IP channel, else a call, else nothing.
std::int32_t gsm_resume_data_mode();
std::int32_t gsm_enter_wip_data_mode();
// "ATO" when a connected call was paused by a command ("CONNECT" or "OK" resume it).
std::int32_t gsm_enter_online_mode();
// Polls "AT+WSTR=1" until the start-up sequence reports 2: API_ERR_GSM_INIT_NOT_FINISHED after
// 200 rounds.
std::int32_t gsm_wait_init_complete();

}  // namespace orv::gsm
