// The public configuration operations: commands, firmware version, name, PIN, authentication,
// address, profile, and the NOR copies of the PIN, the authentication flag and the address.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth/commands.h"
#include "bluetooth/settings_listing.h"
#include "board/nor_layout.h"
#include "core/sleep.h"
#include "orv/api_bluetooth.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"

namespace orv::bluetooth {

namespace {

constexpr std::string_view kDebug = "DEBUG";
constexpr std::string_view kInfo = "INFO";
// The word that follows this text in the INFO answer is taken as the firmware version.
constexpr std::string_view kVersionLine = "Firmware version ";
constexpr std::string_view kNameCommand = "SET BT NAME ";
// With the kept PIN after it, this turns authentication on. With nothing after it, send_auth turns
// authentication off.
constexpr std::string_view kAuthCommand = "SET BT AUTH * ";
constexpr std::string_view kProfileOn = "SET PROFILE SPP Bluetooth Serial Port";
constexpr std::string_view kProfileOff = "SET PROFILE SPP";
constexpr std::string_view kReset = "RESET";
// 101 polls, 100 ms apart, give about 10 s. This matches wait_for_answer's 10 × 10 + 1 polls for
// ten seconds.
constexpr std::int32_t kVersionPolls = 101;
constexpr std::int32_t kPollMs = 100;
constexpr std::int32_t kSettleMs = 1000;        // before the profile is read back
constexpr std::int32_t kProfileResetMs = 1500;  // the module restarting with the new profile

// A control character in a command line would end it early or start another.
bool has_control_character(std::string_view text) {
  for (const char c : text) {
    // The byte is compared as unsigned, so bytes of 0x80 and above are allowed rather than counted
    // as negative.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

bool valid_text(const char* text, std::size_t max_length, bool blank_allowed) {
  // The count stops at max_length + 1, so no more than that is read from the caller's text. A
  // result of max_length + 1 means the text is too long.
  const std::size_t length = strnlen(text, max_length + 1);
  if (length > max_length) return false;
  const std::string_view view(text, length);
  if (has_control_character(view)) return false;
  // With blank_allowed false, any space is rejected. The PIN uses this because it ends the "SET BT
  // AUTH * " line.
  return blank_allowed || view.find(' ') == std::string_view::npos;
}

std::int32_t nor_write(std::uint32_t address, const void* data, std::int32_t length) {
  return API_NOR_Write(address, data, length, nullptr);
}

// Copies a cached text and its length out; the buffer may be null.
void copy_out(const char* text, std::int32_t text_length, char* buffer, std::int32_t* length) {
  if (buffer != nullptr) {
    // The buffer needs room for text_length + 1 bytes, for the terminating NUL. The length is
    // reported even when no buffer is given.
    std::memcpy(buffer, text, static_cast<std::size_t>(text_length));
    buffer[text_length] = '\0';
  }
  *length = text_length;
}

// "SET BT AUTH * " with the kept PIN, or with nothing (authentication off).
std::int32_t send_auth(CommandSession& session, bool enable) {
  Settings& c = state().settings;
  std::string line(kAuthCommand);
  // The copy is bounded at sizeof c.pin - 1, so a PIN without a terminator still gives at most
  // that many characters.
  if (enable) line += std::string_view(c.pin, strnlen(c.pin, sizeof c.pin - 1));
  const std::int32_t rc = session.send(line);
  // The cache changes only when the line was written, so a failed send leaves the old auth_enabled
  // state.
  if (rc == API_ERR_NO_ERROR) c.auth_enabled = enable;
  return rc;
}

enum class TextSetting { kName, kClass, kPin };

std::int32_t get_text(TextSetting which, char* buffer, std::int32_t* length) {
  if (length == nullptr) return API_ERR_INVALID_PARAMETERS;
  CommandSession session;
  // With a cached listing, read_settings returns at once. A failure still goes through finish, so
  // data mode is re-selected if the listing's command left it.
  if (const std::int32_t rc = read_settings(false); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  const Settings& c = state().settings;
  switch (which) {
    case TextSetting::kName:
      copy_out(c.name, c.name_length, buffer, length);
      break;
    case TextSetting::kClass:
      copy_out(c.device_class, c.class_length, buffer, length);
      break;
    case TextSetting::kPin:
      copy_out(c.pin, c.pin_length, buffer, length);
      break;
  }
  return session.finish(API_ERR_NO_ERROR);
}

std::int32_t get_address(CommandSession& session, std::uint8_t* address) {
  (void)session;
  if (const std::int32_t rc = read_settings(false); rc != API_ERR_NO_ERROR) return rc;
  std::memcpy(address, state().settings.device_address, API_BT_ADDRESS_SIZE);
  return API_ERR_NO_ERROR;
}

}  // namespace

}  // namespace orv::bluetooth

namespace bluetooth = orv::bluetooth;
namespace nor = orv::nor;

int32_t API_Bluetooth_SendCommand(const char* command) {
  if (command == nullptr) return API_ERR_INVALID_PARAMETERS;
  // This compares the text exactly. "DEBUG" only switches on the task's receive prints and sends
  // nothing to the module.
  if (bluetooth::kDebug == command) {
    bluetooth::state().link.debug.store(1);
    return API_ERR_NO_ERROR;
  }
  if (!bluetooth::valid_text(command, API_BT_COMMAND_MAX, true)) return API_ERR_INVALID_PARAMETERS;
  // The application's own command mode: nothing re-selects data mode but its "END".
  std::lock_guard<std::mutex> lock(bluetooth::state().command_lock);
  // pause_link is false and no session finishes this call, so after an escape the module stays in
  // command mode. It returns to data mode when the application sends "END", which send_command
  // routes to return_to_data_mode.
  return bluetooth::send_command(command, false);
}

int32_t API_Bluetooth_GetFirmwareVersion(char* buffer, int32_t* length) {
  if (length == nullptr) return API_ERR_INVALID_PARAMETERS;
  bluetooth::CommandSession session;
  bluetooth::Settings& c = bluetooth::state().settings;
  // With a buffer, only the cached version is copied and nothing is sent. A first call with a null
  // buffer runs INFO and fills the cache and the length. A second call with a buffer of length + 1
  // bytes then copies it.
  if (buffer != nullptr) {
    bluetooth::copy_out(c.firmware_version, c.version_length, buffer, length);
    return session.finish(API_ERR_NO_ERROR);
  }
  if (const int32_t rc = session.send(bluetooth::kInfo); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  for (int32_t poll = 0; poll < bluetooth::kVersionPolls; ++poll) {
    orv::core::sleep_ms(bluetooth::kPollMs);
    // The lambda reads the answer text under the buffer's lock and writes into the settings. That
    // is allowed because this session holds the command lock.
    const bool found = bluetooth::state().answer.inspect([&](const char* text, std::size_t size) {
      std::size_t word = 0;
      if (bluetooth::read_word_after(text, size, bluetooth::kVersionLine, c.firmware_version,
                                     sizeof c.firmware_version,
                                     &word) != bluetooth::WordRead::kFound) {
        return false;
      }
      c.version_length = static_cast<int32_t>(word);
      return true;
    });
    if (found) {
      *length = c.version_length;
      return session.finish(API_ERR_NO_ERROR);
    }
  }
  // After every poll fails, version_length keeps whatever an earlier call stored.
  return session.finish(API_ERR_TIMEOUT);
}

int32_t API_Bluetooth_SetName(const char* name) {
  // A null name is treated as nothing to set, and succeeds without a command.
  if (name == nullptr) return API_ERR_NO_ERROR;
  if (!bluetooth::valid_text(name, API_BT_NAME_SIZE - 1, true)) return API_ERR_INVALID_PARAMETERS;
  bluetooth::CommandSession session;
  // The prefix and the name together must fit API_BT_COMMAND_MAX. A longer line is refused by
  // send_command with API_ERR_INVALID_PARAMETERS.
  const int32_t rc = session.send(std::string(bluetooth::kNameCommand) + name);
  if (rc == API_ERR_NO_ERROR) {
    bluetooth::Settings& c = bluetooth::state().settings;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.name_length = static_cast<int32_t>(std::strlen(c.name));
    c.name_known = true;
  }
  return session.finish(rc);
}

int32_t API_Bluetooth_SetPin(const char* pin) {
  if (pin == nullptr) return API_ERR_NO_ERROR;
  // An empty PIN is refused because "SET BT AUTH * " with nothing after it turns authentication
  // off.
  if (pin[0] == '\0' || !bluetooth::valid_text(pin, API_BT_PIN_SIZE - 1, false)) {
    return API_ERR_INVALID_PARAMETERS;
  }
  bluetooth::CommandSession session;
  const int32_t rc = session.send(std::string(bluetooth::kAuthCommand) + pin);
  // On failure the cache and the NOR copy are left untouched.
  if (rc != API_ERR_NO_ERROR) return session.finish(rc);
  bluetooth::Settings& c = bluetooth::state().settings;
  // Clearing first removes the tail of a longer earlier PIN, so the whole array written to NOR
  // holds only the new one.
  std::memset(c.pin, 0, sizeof c.pin);
  std::snprintf(c.pin, sizeof c.pin, "%s", pin);
  c.pin_length = static_cast<int32_t>(std::strlen(c.pin));
  c.pin_known = true;
  c.auth_enabled = true;
  // The PIN's NOR slot: the text NUL-padded to its 16 bytes.
  return session.finish(bluetooth::nor_write(nor::kBtPin.address, c.pin, sizeof c.pin));
}

int32_t API_Bluetooth_EnableAuth(int32_t enable) {
  bluetooth::CommandSession session;
  return session.finish(bluetooth::send_auth(session, enable != 0));
}

int32_t API_Bluetooth_EnableAuthAndSave(int32_t enable) {
  bluetooth::CommandSession session;
  if (const int32_t rc = bluetooth::send_auth(session, enable != 0); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  char digits[16] = {};
  // Only the first character is stored, so enable values of 0 and 1 are kept as '0' and '1'.
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(enable));
  return session.finish(bluetooth::nor_write(nor::kBtAuth.address, digits, 1));
}

int32_t API_Bluetooth_GetName(char* buffer, int32_t* length) {
  return bluetooth::get_text(bluetooth::TextSetting::kName, buffer, length);
}

int32_t API_Bluetooth_GetClass(char* buffer, int32_t* length) {
  return bluetooth::get_text(bluetooth::TextSetting::kClass, buffer, length);
}

int32_t API_Bluetooth_GetPin(char* buffer, int32_t* length) {
  return bluetooth::get_text(bluetooth::TextSetting::kPin, buffer, length);
}

int32_t API_Bluetooth_GetAddress(uint8_t* address) {
  if (address == nullptr) return API_ERR_INVALID_PARAMETERS;
  bluetooth::CommandSession session;
  return session.finish(bluetooth::get_address(session, address));
}

int32_t API_Bluetooth_SaveAddress(uint8_t* address) {
  if (address == nullptr) return API_ERR_INVALID_PARAMETERS;
  bluetooth::CommandSession session;
  if (const int32_t rc = bluetooth::get_address(session, address); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  return session.finish(
      bluetooth::nor_write(nor::kBtAddress.address, address, API_BT_ADDRESS_SIZE));
}

int32_t API_Bluetooth_SetProfile(int32_t enable) {
  bluetooth::CommandSession session;
  bluetooth::Settings& c = bluetooth::state().settings;
  const int32_t sent = session.send(enable != 0 ? bluetooth::kProfileOn : bluetooth::kProfileOff);
  if (sent != API_ERR_NO_ERROR) return session.finish(sent);
  orv::core::sleep_ms(bluetooth::kSettleMs);
  // The flag is cleared before the forced read, so only the fresh listing can set it.
  c.spp_profile_seen = false;
  // force bypasses the cache, so the listing is read from the module after the profile change.
  if (const int32_t rc = bluetooth::read_settings(true); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  // The listing must agree with the request. The profile missing after enabling gives a timeout,
  // and the profile still present after disabling gives API_ERR_BT_PROFILE.
  if (enable != 0 && !c.spp_profile_seen) return session.finish(API_ERR_TIMEOUT);
  if (enable == 0 && c.spp_profile_seen) return session.finish(API_ERR_BT_PROFILE);
  if (const int32_t rc = session.send(bluetooth::kReset); rc != API_ERR_NO_ERROR) {
    return session.finish(rc);
  }
  // forget_link clears escaped, so the session's finish finds nothing to re-select and sends no
  // "SELECT 0" to the restarting module.
  bluetooth::forget_link();  // the module restarts: a link does not survive it
  orv::core::sleep_ms(bluetooth::kProfileResetMs);
  return session.finish(API_ERR_NO_ERROR);
}
