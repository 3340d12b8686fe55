/*
 * Tests the Intel HEX helpers. encode builds a whole record line, leading colon and checksum
 * included, and decode parses the digits after the colon and says why a record is refused.
 * make_firmware produces a file whose data records, read after their extended linear address
 * records, join back into firmware_data. crc32 is checked against the standard check value for
 * "123456789".
 */
#include "vboard/intel_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace hex = vboard::intel_hex;

TEST(IntelHex, EncodesAndDecodesKnownRecords) {
  // The checksum is the two's complement of the byte sum: 03 + 00 + 30 + 00 + 02 + 33 + 7A = 0xE2,
  // and 0x100 - 0xE2 = 0x1E.
  EXPECT_EQ(hex::encode(hex::RecordType::kData, 0x0030, {0x02, 0x33, 0x7A}), ":0300300002337A1E");
  EXPECT_EQ(hex::encode(hex::RecordType::kEndOfFile, 0, {}), ":00000001FF");
  EXPECT_EQ(hex::encode(hex::RecordType::kExtendedLinearAddress, 0, {0x08, 0x00}),
            ":020000040800F2");

  hex::Record r;
  ASSERT_EQ(hex::decode("0300300002337a1e", r), hex::DecodeResult::kOk) << "either case";
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.offset, 0x0030);
  EXPECT_EQ(r.data, (std::vector<std::uint8_t>{0x02, 0x33, 0x7A}));
}

TEST(IntelHex, RefusesBrokenRecords) {
  hex::Record r;
  // Only the last digit differs from the good record, so the checksum no longer matches.
  EXPECT_EQ(hex::decode("0300300002337A1F", r), hex::DecodeResult::kBadChecksum);
  // The length byte announces 4 data bytes, but only 3 are there.
  EXPECT_EQ(hex::decode("0400300002337A1D", r), hex::DecodeResult::kBadLength);
  EXPECT_EQ(hex::decode("00000001", r), hex::DecodeResult::kBadLength) << "no checksum";
  // An odd number of digits cannot form whole bytes.
  EXPECT_EQ(hex::decode("0300300002337A1", r), hex::DecodeResult::kBadDigits);
  EXPECT_EQ(hex::decode("03003000G2337A1E", r), hex::DecodeResult::kBadDigits);
}

TEST(IntelHex, AFirmwareFileDecodesBackToItsData) {
  hex::FirmwareLayout layout;
  layout.data_bytes = 0x10000 + 100;  // crosses into a second 64 KiB segment
  layout.base_address = 0x0800FF00;   // not aligned to it
  const std::string file = hex::make_firmware(layout);

  std::vector<std::uint8_t> programmed;
  std::uint32_t base = 0;
  std::size_t address_records = 0;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), ":00000001");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_EQ(lines[i][0], ':');
    hex::Record r;
    ASSERT_EQ(hex::decode(lines[i].substr(1), r), hex::DecodeResult::kOk) << lines[i];
    if (r.type == 0x04) {
      ++address_records;
      // An extended linear address record's two data bytes are the upper 16 bits of the address
      // that follows.
      base = static_cast<std::uint32_t>(r.data[0] << 24 | r.data[1] << 16);
    } else if (r.type == 0x00) {
      EXPECT_LE(r.data.size(), 16u);
      EXPECT_EQ(base + r.offset, layout.base_address + programmed.size()) << "in order, no gap";
      programmed.insert(programmed.end(), r.data.begin(), r.data.end());
    }
  }
  // 0x0800FF00 + 0x10064 ends at 0x0801FF64, so the upper halves 0x0800 and 0x0801 need exactly
  // two address records.
  EXPECT_EQ(address_records, 2u);
  EXPECT_EQ(programmed, hex::firmware_data(layout));
}

TEST(IntelHex, Crc32IsTheUsualOne) {
  const std::string text = "123456789";
  EXPECT_EQ(hex::crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            0xCBF43926u);
}

}  // namespace
