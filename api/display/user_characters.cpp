// User-defined characters: one slot per code, so a definition needs no allocation and the
// cleanup cannot leak one.
#include "display/user_characters.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "display/display_lock.h"
#include "display/sized_cells.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"

namespace orv::display {
namespace {

// One slot for each of the sixteen codes 0x90 to 0x9F.
constexpr std::size_t kUserCodes = kLastUserCode - kFirstUserCode + 1;
constexpr std::uint32_t kCodeMask = 0xFF;

// The store of the largest cell: its words and its whole rows of bytes, whichever is more.
constexpr std::size_t store_bytes() {
  // Size 3 needs 140 words (280 bytes) and 40 rows of 7 bytes (280), so the store is 280 bytes.
  std::size_t most = 0;
  for (const CellSize& c : kCellSizes) {
    const auto words = static_cast<std::size_t>(c.bitmap_words) * 2;
    const auto rows =
        static_cast<std::size_t>(c.height) * static_cast<std::size_t>(c.bytes_per_row);
    most = std::max({most, words, rows});
  }
  return most;
}

struct UserCharacter {
  bool defined = false;
  std::int32_t size = 0;
  std::array<std::uint8_t, store_bytes()> bits{};
};

// Guarded by the display lock.
std::array<UserCharacter, kUserCodes> g_user_characters;

// Only for user codes: 0x90 takes slot 0, 0x9F slot 15.
UserCharacter& slot(std::uint8_t code) { return g_user_characters[code - kFirstUserCode]; }

}  // namespace

std::optional<UserBitmap> find_user_character(std::uint8_t code, std::int32_t size) {
  const UserCharacter& c = slot(code);
  // A code defined at one size is not found at any other.
  if (!c.defined || c.size != size) return std::nullopt;
  return UserBitmap(c.bits.data(), c.size);
}

}  // namespace orv::display

namespace display = orv::display;

int32_t API_Display_DefineCharacter(int32_t code, int32_t size, const int32_t* bitmap) {
  if (bitmap == nullptr) return API_ERR_INVALID_PARAMETERS;
  // Only the low byte chooses the character: 0x190 selects 0x90.
  const auto low_byte =
      static_cast<std::uint8_t>(static_cast<std::uint32_t>(code) & display::kCodeMask);
  if (!display::is_user_code(low_byte)) return API_ERR_DISPLAY_CHARACTER;
  if (!display::valid_cell_size(size)) return API_ERR_DISPLAY_FONT_SIZE;
  const display::LockedDisplay locked;
  display::UserCharacter& c = display::slot(low_byte);
  // A code stays defined, whatever its size, until the cleanup.
  if (c.defined) return API_ERR_DISPLAY_USER_CHAR_DEFINED;
  c.bits = {};
  const int32_t words = display::cell_size(size).bitmap_words;
  // Each int32 supplies its low 16 bits, high byte first, matching UserBitmap's
  // most-significant-first stream: 0xA5C3 gives bytes 0xA5 then 0xC3. The caller's array must hold
  // the size's bitmap_words entries, 3 at size 0.
  for (std::size_t i = 0; i < static_cast<std::size_t>(words); ++i) {
    const auto word = static_cast<std::uint32_t>(bitmap[i]);
    c.bits[2 * i] = static_cast<std::uint8_t>(word >> 8);
    c.bits[2 * i + 1] = static_cast<std::uint8_t>(word);
  }
  c.size = size;
  c.defined = true;
  return API_ERR_NO_ERROR;
}

int32_t API_Display_Cleanup(void) {
  const display::LockedDisplay locked;
  // Every slot returns to undefined, so all sixteen codes can be defined again.
  display::g_user_characters = {};
  display::release_device(locked);
  return API_ERR_NO_ERROR;
}
