// Reading the module's settings back from its listing into the cache.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth/commands.h"
#include "bluetooth/settings_listing.h"
#include "core/find_text.h"
#include "core/sleep.h"
#include "orv/api_errors.h"

namespace orv::bluetooth {

namespace {

constexpr std::string_view kList = "SET";
constexpr std::string_view kPinLine = "SET BT AUTH * ";
constexpr std::string_view kAddressLine = "SET BT BDADDR ";
constexpr std::string_view kNameLine = "SET BT NAME ";
constexpr std::string_view kClassLine = "SET BT CLASS ";
constexpr std::string_view kProfileLine = "SET PROFILE SPP";
constexpr std::int32_t kPollMs = 100;
constexpr int kPolls = 21;

// Bits for the four settings, with kAll meaning all of them. The SPP profile line is tracked
// separately in spp_profile_seen.
enum Found : unsigned { kPin = 1, kName = 2, kAddress = 4, kClass = 8, kAll = 15 };

// A text setting into its cache field; true once it is known.
template <std::size_t N>
bool take_word(const char* text, std::size_t length, std::string_view line, char (&field)[N],
               std::int32_t& field_length) {
  // The word goes into a local first, so the field keeps its old contents unless the word is
  // complete and fits. The memcpy then copies all N bytes, terminating NUL included.
  char word[N];
  std::size_t size = 0;
  if (read_word_after(text, length, line, word, N, &size) != WordRead::kFound) return false;
  std::memcpy(field, word, N);
  field_length = static_cast<std::int32_t>(size);
  return true;
}

// One look at the listing so far; the mask of what is known.
unsigned look(Settings& c, const char* text, std::size_t length) {
  unsigned found = 0;
  if (!c.pin_known && !c.auth_enabled) {
    // Authentication off: the module lists no PIN, the one kept is the one it has.
    c.pin_length = static_cast<std::int32_t>(strnlen(c.pin, sizeof c.pin - 1));
    c.pin_known = true;
  }
  // Each setting is looked for only until it is known, so a value found on an earlier poll is kept
  // on later ones.
  if (!c.pin_known) c.pin_known = take_word(text, length, kPinLine, c.pin, c.pin_length);
  if (!c.address_known) {
    c.address_known =
        read_address_after(text, length, kAddressLine, c.device_address) == WordRead::kFound;
  }
  if (!c.name_known) c.name_known = take_word(text, length, kNameLine, c.name, c.name_length);
  if (!c.class_known) {
    c.class_known = take_word(text, length, kClassLine, c.device_class, c.class_length);
  }
  if (!c.spp_profile_seen) {
    c.spp_profile_seen = core::find_text(text, length, kProfileLine) != core::kTextNotFound;
  }
  if (c.pin_known) found |= kPin;
  if (c.name_known) found |= kName;
  if (c.address_known) found |= kAddress;
  if (c.class_known) found |= kClass;
  return found;
}

}  // namespace

// force only clears settings_cached and never the per-setting known flags, so settings already
// found are not read again.
std::int32_t read_settings(bool force) {
  BluetoothState& s = state();
  Settings& c = s.settings;
  if (force) c.settings_cached = false;
  if (c.settings_cached) return API_ERR_NO_ERROR;
  // The listing is requested once; the polls below only re-inspect the answer buffer as more of it
  // arrives.
  if (const std::int32_t rc = send_command(kList, true); rc != API_ERR_NO_ERROR) return rc;
  unsigned found = 0;
  // 21 polls of 100 ms each give about 2.1 s before a timeout.
  for (int poll = 0; poll < kPolls; ++poll) {
    core::sleep_ms(kPollMs);
    found = s.answer.inspect(
        [&](const char* text, std::size_t length) { return look(c, text, length); });
    // The loop ends early only once the profile line is also seen. The result below checks only
    // the four settings, so finding them by the last poll succeeds without the profile.
    if (found == kAll && c.spp_profile_seen) break;
  }
  if (found != kAll) return API_ERR_TIMEOUT;
  // The cache flag is set only on success, so a timed-out read is retried on the next call.
  c.settings_cached = true;
  return API_ERR_NO_ERROR;
}

}  // namespace orv::bluetooth
