// Fuzz target of the controller model's record decoder: any text as a record's digits. Whatever
// it accepts must be exactly the record it encodes back, digits in upper case; whatever it refuses
// must leave the record as it was.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vboard/intel_hex.h"

namespace hex = vboard::intel_hex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string digits(reinterpret_cast<const char*>(data), size);
  hex::Record record;
  record.type = 0xEE;
  record.offset = 0xBEEF;
  const hex::DecodeResult result = hex::decode(digits, record);
  if (result != hex::DecodeResult::kOk) {
    if (record.type != 0xEE || record.offset != 0xBEEF || !record.data.empty()) std::abort();
    return 0;
  }
  std::string upper = ":";
  for (const char c : digits)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (hex::encode(record) != upper) std::abort();
  return 0;
}
