// The PMU command codes the device API sends. Each answer's data byte is named beside it.
#pragma once

#include <cstdint>

namespace orv::pm::command {

// Power events: the two halves of the 16-bit event word.
inline constexpr std::uint8_t kEventHigh = 0x74;  // bits 8-15
inline constexpr std::uint8_t kEventLow = 0x7F;   // bits 0-7
inline constexpr std::uint8_t kEnablePowerEvents = 0x7E;
inline constexpr std::uint8_t kCommandFD = 0xFD;

// Temperature: whole degrees offset by 30, then hundredths.
inline constexpr std::uint8_t kTemperatureWhole = 0x81;
inline constexpr std::uint8_t kTemperatureHundredths = 0x7A;

// Batteries 0 and 1: flag (1 = set), whole volts and level (0xFE none, 0xFF invalid), hundredths.
inline constexpr std::uint8_t kBattery0Flag = 0x8C;
inline constexpr std::uint8_t kBattery1Flag = 0x8D;
inline constexpr std::uint8_t kBattery0Volts = 0x8E;
inline constexpr std::uint8_t kBattery1Volts = 0x8F;
inline constexpr std::uint8_t kBattery0Hundredths = 0x83;
inline constexpr std::uint8_t kBattery1Hundredths = 0x84;
inline constexpr std::uint8_t kBattery0Level = 0x8A;
inline constexpr std::uint8_t kBattery1Level = 0x8B;
// The supply battery: tenths of a volt above 3.0, 0 when there is none.
inline constexpr std::uint8_t kSupplyBatteryTenths = 0x89;
inline constexpr std::uint8_t kPowerStatus = 0x88;  // 0, 1 or 2

// GNSS control lines: settings (acknowledged) and queries (1 = high).
inline constexpr std::uint8_t kGnssPin2Set = 0x92;  // level in the argument
inline constexpr std::uint8_t kGnssPin3Low = 0x94;
inline constexpr std::uint8_t kGnssPin3High = 0x95;
inline constexpr std::uint8_t kGnssPin4Set = 0x96;  // level in the argument
inline constexpr std::uint8_t kGnssPin1Low = 0x98;
inline constexpr std::uint8_t kGnssPin1High = 0x99;
inline constexpr std::uint8_t kGnssPin1Query = 0x9A;
inline constexpr std::uint8_t kGnssStatusQuery = 0x9B;
inline constexpr std::uint8_t kGnssPin2Query = 0x9E;
inline constexpr std::uint8_t kGnssPin4Query = 0x9F;
inline constexpr std::uint8_t kGnssPin3Query = 0xA0;

// GSM module power and signal line.
inline constexpr std::uint8_t kGsmSignalQuery = 0xA1;  // non-zero = on
inline constexpr std::uint8_t kGsmSignalSet = 0xA2;    // new state in the argument
inline constexpr std::uint8_t kGsmPowerOn = 0xA4;
inline constexpr std::uint8_t kGsmPowerOff = 0xA5;
inline constexpr std::uint8_t kGsmState = 0xA6;  // 1 = set

inline constexpr std::uint8_t kBluetoothReset = 0xD3;

// Display backlight.
inline constexpr std::uint8_t kBacklightOff = 0xE2;
inline constexpr std::uint8_t kBacklightOn = 0xE3;
inline constexpr std::uint8_t kBacklightQuery = 0xE4;  // 1 = on

// Buzzer.
inline constexpr std::uint8_t kBuzzerOff = 0xF2;
inline constexpr std::uint8_t kBuzzerStart = 0xF3;
inline constexpr std::uint8_t kBuzzerTone = 0xF4;       // tone code in the argument
inline constexpr std::uint8_t kBuzzerParameter = 0xF5;  // second parameter in the argument

}  // namespace orv::pm::command
