#include "board/nor_defaults.h"

#include <cstddef>

#include "board/nor.h"

namespace orv::nor {

namespace {

struct FieldDefault {
  NorField field;
  const char* text;     // text fields: zero-filled after it
  std::uint8_t number;  // one-byte fields
};

// Digit fields hold plain numbers here, not ASCII digits: that is what fresh boards carry.
constexpr std::array<FieldDefault, 13> kDefaults = {{
    {kUnassigned, nullptr, 0x00},
    {kUsbMode, nullptr, 0x05},
    {kGprsClass, nullptr, 0x00},
    {kAutoAnswer, nullptr, 0x00},
    {kAutoDial, nullptr, 0x01},
    {kRedialAttempts, nullptr, 0x02},
    {kApn, "UNDEFINED_APN", 0},
    {kLogin, "UNDEFINED_LOGIN", 0},
    {kPassword, "SRODBQBLD_SSLYOSWF", 0},
    {kBtAuth, nullptr, 0x00},
    {kBtPin, "8642", 0},
    {kUhfSerialMode, nullptr, 0x00},
    {kBtAddress, nullptr, 0x00},
}};

constexpr DefaultImage build_default_image() {
  DefaultImage image{};  // every byte not set below is zero
  for (const FieldDefault& d : kDefaults) {
    const std::size_t at = d.field.address - kAreaAddress;
    if (d.text != nullptr) {
      for (std::size_t i = 0; d.text[i] != '\0' && i + 1 < d.field.size; ++i) {
        image[at + i] = static_cast<std::uint8_t>(d.text[i]);
      }
    } else {
      for (std::size_t i = 0; i < d.field.size; ++i) image[at + i] = d.number;
    }
  }
  return image;
}

constexpr DefaultImage kDefaultImage = build_default_image();

}  // namespace

const DefaultImage& default_image() { return kDefaultImage; }

std::int32_t write_default_image() {
  std::int32_t written = 0;
  return nor_write_raw(kAreaAddress, kDefaultImage.data(),
                       static_cast<std::int32_t>(kDefaultImage.size()), &written);
}

}  // namespace orv::nor
