// The command side of the Bluetooth module: sending a command line (leaving data mode first
// when a link is open), awaiting an answer, re-selecting data mode, the module's set-up and
// reset, and reading its settings back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace orv::bluetooth {

// Polls the answer buffer every 100 ms of board time, seconds x 10 + 1 times, for `text`.
// 0 when found; API_ERR_TIMEOUT after the last poll, or at once for negative seconds.
std::int32_t wait_for_answer(std::string_view text, std::int32_t seconds);

// Sends `command` and a line feed; "END" only re-selects data mode. During a link it first
// leaves data mode with the escape; `pause_link` marks the link as paused (its reader and writer
// wait) until the caller's session re-selects it. 0, API_ERR_BT_WRITE, API_ERR_BT_INVALID_MODE.
// The caller holds the command lock.
std::int32_t send_command(std::string_view command, bool pause_link);

// Re-selects data mode after a command interrupted the link ("SELECT 0" between 1 s guard
// times); 0 when nothing was interrupted. 0 or API_ERR_BT_WRITE. The caller holds the lock.
std::int32_t return_to_data_mode();

// The link (if any) ended with the module's reset: nothing to return to, the reader drains what
// is left and then reports the disconnection.
void forget_link();

// One configuration operation's exchange: holds the command lock and pauses the link while a
// command has left data mode; `finish` re-selects data mode.
class CommandSession {
 public:
  CommandSession();
  ~CommandSession();
  CommandSession(const CommandSession&) = delete;
  CommandSession& operator=(const CommandSession&) = delete;

  std::int32_t send(std::string_view command) { return send_command(command, true); }
  // Re-selects data mode when a command left it and ends the pause; the result is `result`, or
  // the re-selection's failure when `result` is success.
  std::int32_t finish(std::int32_t result);

 private:
  std::unique_lock<std::mutex> lock_;
  bool finished_ = false;
};

// The module's set-up ("INFO", the three settings, "RESET", each answered as described in
// api_bluetooth.h). 0, API_ERR_BT_WRITE, API_ERR_BT_INVALID_MODE or API_ERR_BT_NOT_READY.
std::int32_t setup_module();

// The module's hard reset through the PMU (command 0xD3). The PMU link's code.
std::int32_t reset_module_via_pmu();

// Reads the module's settings into the cache (at once when cached, unless `force`): sends "SET"
// and polls the listing 21 times, 100 ms apart. 0; API_ERR_TIMEOUT when a setting did not come
// whole; a send's failure. Within a CommandSession.
std::int32_t read_settings(bool force);

}  // namespace orv::bluetooth
