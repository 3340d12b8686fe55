// Where each parameter lives in the NOR parameter partition: one table of addresses and sizes
// for every module that stores a setting. Digit fields hold one ASCII decimal digit, text fields
// a NUL-terminated text in a fixed slot, raw fields bytes as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv::nor {

struct NorField {
  std::uint32_t address;
  std::uint32_t size;
  constexpr std::uint32_t end() const { return address + size; }
};

// The parameter area, 0x39000 to 0x39440 inclusive.
inline constexpr std::uint32_t kAreaAddress = 0x39000;
inline constexpr std::uint32_t kAreaSize = 1089;

// Start addresses the checked operations accept (the length is not checked).
inline constexpr std::uint32_t kWindowStart = kAreaAddress;
inline constexpr std::uint32_t kWindowEnd = 0x7FFFFE;

inline constexpr NorField kUnassigned{0x39000, 1};      // raw
inline constexpr NorField kUsbMode{0x39001, 1};         // digit; the GSM band setting too
inline constexpr NorField kGprsClass{0x39002, 1};       // digit
inline constexpr NorField kAutoAnswer{0x39003, 1};      // digit
inline constexpr NorField kAutoDial{0x39004, 1};        // digit, '0' = off
inline constexpr NorField kRedialAttempts{0x39005, 1};  // digit
inline constexpr NorField kApn{0x39006, 256};           // text, at most kApnUsed bytes
inline constexpr std::uint32_t kApnUsed = 247;          // with the terminator
inline constexpr NorField kLogin{0x39106, 64};          // text
inline constexpr NorField kPassword{0x39146, 64};       // text
inline constexpr NorField kBtAuth{0x39186, 1};          // digit, '0' or '1'
inline constexpr NorField kBtPin{0x39187, 16};          // text
inline constexpr NorField kUhfSerialMode{0x39197, 1};   // digit
inline constexpr NorField kBtAddress{0x39198, 6};       // raw, first byte first
inline constexpr NorField kStoredKeyFlags{0x3919E, 2};  // raw, key flags 0 and 1
inline constexpr NorField kInitFlag{0x3927E, 1};        // raw, 1 or 0
inline constexpr NorField kGsmNetwork{0x39440, 1};      // digit

inline constexpr std::uint32_t kUsbModeAddress = kUsbMode.address;
inline constexpr std::uint32_t kGprsClassAddress = kGprsClass.address;
inline constexpr std::uint32_t kAutoAnswerAddress = kAutoAnswer.address;
inline constexpr std::uint32_t kAutoDialAddress = kAutoDial.address;
inline constexpr std::uint32_t kRedialAttemptsAddress = kRedialAttempts.address;
inline constexpr std::uint32_t kApnAddress = kApn.address;
inline constexpr std::uint32_t kLoginAddress = kLogin.address;
inline constexpr std::uint32_t kPasswordAddress = kPassword.address;
inline constexpr std::uint32_t kBtAuthAddress = kBtAuth.address;
inline constexpr std::uint32_t kBtPinAddress = kBtPin.address;
inline constexpr std::uint32_t kUhfSerialModeAddress = kUhfSerialMode.address;
inline constexpr std::uint32_t kBtAddressAddress = kBtAddress.address;
inline constexpr std::uint32_t kStoredKeyFlagsAddress = kStoredKeyFlags.address;
inline constexpr std::uint32_t kInitFlagAddress = kInitFlag.address;
inline constexpr std::uint32_t kGsmNetworkAddress = kGsmNetwork.address;

// Every field in address order.
inline constexpr std::array<NorField, 16> kLayout = {
    kUnassigned, kUsbMode,        kGprsClass, kAutoAnswer, kAutoDial, kRedialAttempts,
    kApn,        kLogin,          kPassword,  kBtAuth,     kBtPin,    kUhfSerialMode,
    kBtAddress,  kStoredKeyFlags, kInitFlag,  kGsmNetwork};

constexpr bool layout_is_sound() {
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    if (kLayout[i].address < kAreaAddress || kLayout[i].end() > kAreaAddress + kAreaSize) {
      return false;
    }
    if (i > 0 && kLayout[i].address < kLayout[i - 1].end()) return false;
  }
  return true;
}
static_assert(layout_is_sound(), "fields overlap or leave the parameter area");

// The default image covers the fields from the area's start up to the stored key flags.
inline constexpr std::uint32_t kDefaultsSize = kStoredKeyFlags.address - kAreaAddress;
static_assert(kDefaultsSize == 414);

}  // namespace orv::nor
