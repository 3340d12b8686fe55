// Intel HEX records as the KX_PMU controller model decodes them and as tests and benchmarks write
// firmware files: one record per text line, ":" then count, offset, type, data and checksum as
// pairs of hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vboard::intel_hex {

enum class RecordType : std::uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kStartSegmentAddress = 0x03,
  kExtendedLinearAddress = 0x04,
  kStartLinearAddress = 0x05,
};

struct Record {
  std::uint8_t type = 0;
  std::uint16_t offset = 0;
  std::vector<std::uint8_t> data;
};

enum class DecodeResult { kOk, kBadDigits, kBadLength, kBadChecksum };

// Decodes one record from its digits (the record mark already removed, no line end).
DecodeResult decode(const std::string& digits, Record& record);

// One record as a file line: ":" and its digits in upper case, no line end.
std::string encode(const Record& record);
std::string encode(RecordType type, std::uint16_t offset, const std::vector<std::uint8_t>& data);

struct FirmwareLayout {
  std::size_t data_bytes = 32768;
  std::uint32_t base_address = 0x08000000;
  std::size_t bytes_per_record = 16;
  std::uint32_t seed = 1;
};

// A believable firmware file: an extended linear address record (again at each 64 KiB),
// data records that start with a vector table, a start address record and the end record in its
// short form ":00000001". Lines end with CR LF. Deterministic for a given layout.
std::string make_firmware(const FirmwareLayout& layout);
// The data bytes that make_firmware(layout) programs, from the base address on.
std::vector<std::uint8_t> firmware_data(const FirmwareLayout& layout);

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

}  // namespace vboard::intel_hex
