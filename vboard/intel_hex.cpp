/*
 * Decodes and encodes Intel HEX records, builds a synthetic firmware image as HEX text, and
 * computes CRC-32. `make_firmware` turns `firmware_data` bytes into extended-linear-address, data,
 * start-address and end records using `encode`.
 */
#include "vboard/intel_hex.h"

#include <algorithm>
#include <array>

namespace vboard::intel_hex {

namespace {

constexpr char kRecordMark = ':';
constexpr char kLineEnd[] = "\r\n";
// An end record written without its checksum byte.
constexpr char kShortEndRecord[] = ":00000001";
// These are bytes of the record, counted before hex encoding.
constexpr std::size_t kHeaderBytes = 4;                // count, offset (two bytes), type
constexpr std::size_t kFrameBytes = kHeaderBytes + 1;  // and the checksum
constexpr std::uint32_t kSegmentSize = 0x10000;
constexpr std::uint32_t kInitialStackPointer = 0x20005000;
constexpr std::uint32_t kResetHandlerOffset = 0x1C1;  // odd: a Thumb entry point
constexpr std::uint32_t kDefaultHandlerOffset = 0x1C5;
constexpr std::size_t kVectorCount = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Returns −1 for anything that is not a hex digit, either case.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_byte(std::string& out, std::uint8_t value) {
  out.push_back(kHexDigits[value >> 4]);
  out.push_back(kHexDigits[value & 0x0F]);
}

void append_word_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Writes the most significant byte first: big_endian(0x0801, 2) gives {0x08, 0x01}.
std::vector<std::uint8_t> big_endian(std::uint32_t value, std::size_t bytes) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = bytes; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

// Builds the byte-wise table for the reflected CRC-32 polynomial at compile time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

DecodeResult decode(const std::string& digits, Record& record) {
  // `digits` must not include the leading ':', since ':' is not a hex digit and fails as
  // kBadDigits.
  if (digits.size() % 2 != 0) return DecodeResult::kBadDigits;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = digit_value(digits[i]);
    const int low = digit_value(digits[i + 1]);
    if (high < 0 || low < 0) return DecodeResult::kBadDigits;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // The size is checked before `bytes[0]` is read. A count of 0x10 needs 21 bytes, which is 42
  // digits.
  if (bytes.size() < kFrameBytes || bytes.size() != bytes[0] + kFrameBytes) {
    return DecodeResult::kBadLength;
  }
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  // Every byte, the checksum included, must sum to 0 modulo 256.
  if ((sum & 0xFFU) != 0) return DecodeResult::kBadChecksum;
  record.offset = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
  record.type = bytes[3];
  record.data.assign(bytes.begin() + kHeaderBytes, bytes.end() - 1);
  return DecodeResult::kOk;
}

std::string encode(const Record& record) {
  std::string out(1, kRecordMark);
  const auto count = static_cast<std::uint8_t>(record.data.size());
  const auto offset_high = static_cast<std::uint8_t>(record.offset >> 8);
  const auto offset_low = static_cast<std::uint8_t>(record.offset & 0xFF);
  unsigned sum = 0U + count + offset_high + offset_low + record.type;
  append_byte(out, count);
  append_byte(out, offset_high);
  append_byte(out, offset_low);
  append_byte(out, record.type);
  for (const std::uint8_t b : record.data) {
    append_byte(out, b);
    sum += b;
  }
  // Example: count 0, offset 0 and type 1 sum to 1, which gives checksum 0xFF. A sum of 0 modulo
  // 256 gives 0x100, which the cast turns into 0.
  append_byte(out, static_cast<std::uint8_t>(0x100U - (sum & 0xFFU)));
  return out;
}

std::string encode(RecordType type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  return encode(Record{static_cast<std::uint8_t>(type), offset, data});
}

std::vector<std::uint8_t> firmware_data(const FirmwareLayout& layout) {
  std::vector<std::uint8_t> data;
  data.reserve(layout.data_bytes + 4);
  // The first 16 little-endian words form a vector table: the stack word, the reset entry, then 14
  // copies of the default handler.
  append_word_le(data, kInitialStackPointer);
  append_word_le(data, layout.base_address + kResetHandlerOffset);
  while (data.size() < kVectorCount * 4) {
    append_word_le(data, layout.base_address + kDefaultHandlerOffset);
  }
  // The rest looks like code: pseudo-random half-words from a fixed generator.
  std::uint32_t state = layout.seed * 2654435761U + 12345U;
  // Each step adds two bytes, so an odd `data_bytes` overshoots by one.
  while (data.size() < layout.data_bytes) {
    state = state * 1664525U + 1013904223U;
    data.push_back(static_cast<std::uint8_t>(state >> 16));
    data.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  // Trims that extra byte. It also shortens the vector table when `data_bytes` is below 64.
  data.resize(layout.data_bytes);
  return data;
}

std::string make_firmware(const FirmwareLayout& layout) {
  const std::vector<std::uint8_t> data = firmware_data(layout);
  // A step of 0 means 16 bytes per record.
  const std::size_t step = layout.bytes_per_record == 0 ? 16 : layout.bytes_per_record;
  std::string out;
  // No real segment is ~0, so the first address always emits an extended-linear-address record.
  std::uint32_t segment = ~0U;
  for (std::size_t at = 0; at < data.size();) {
    const std::uint32_t address = layout.base_address + static_cast<std::uint32_t>(at);
    if (address / kSegmentSize != segment) {
      segment = address / kSegmentSize;
      out += encode(RecordType::kExtendedLinearAddress, 0, big_endian(segment, 2)) + kLineEnd;
    }
    // A record does not cross a 64 KiB boundary: its offset is 16 bits.
    std::size_t length = std::min(step, data.size() - at);
    // Example with base 0x0800FFF8 and step 16: the first record holds 8 bytes at offset 0xFFF8.
    // The next address, 0x08010000, emits segment 0x0801, and its data starts again at offset 0.
    length = std::min<std::size_t>(length, kSegmentSize - address % kSegmentSize);
    const std::vector<std::uint8_t> chunk(data.begin() + static_cast<std::ptrdiff_t>(at),
                                          data.begin() + static_cast<std::ptrdiff_t>(at + length));
    out += encode(RecordType::kData, static_cast<std::uint16_t>(address % kSegmentSize), chunk) +
           kLineEnd;
    at += length;
  }
  out += encode(RecordType::kStartLinearAddress, 0,
                big_endian(layout.base_address + kResetHandlerOffset, 4)) +
         kLineEnd;
  out += std::string(kShortEndRecord) + kLineEnd;
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t c = 0xFFFFFFFFU;
  // The register starts at all ones and is inverted at the end, so an empty input gives 0.
  for (std::size_t i = 0; i < length; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFU] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

}  // namespace vboard::intel_hex
