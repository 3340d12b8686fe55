// Code to message look-up: exact texts, the unknown-code text, the size of the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "orv/api_errors.h"

namespace {

// Codes 0 to 219 have messages; 220 is the first code that gets the unknown-code text.
constexpr int32_t kFirstUnknownCode = 220;
// Fills buffers before a call so that unwritten or unterminated bytes show up.
constexpr char kSentinel = '\x5a';

struct TextCase {
  int32_t code;
  const char* text;
  int32_t result;
};

// The blanks of 31 and 77 belong to the texts; 207 is the longest message.
const TextCase kTextCases[] = {
    {0, "No Error", 0},
    {1, "Unable to find a corresponding error message", 0},
    {31, " Failed to get priority of process", 0},
    {77, "NOR Flash Initialization failed ", 0},
    {207, "AT&F0 (reset to factory setting) not acknowledged", 0},
    {219, "GSM Invalid Network Settings", 0},
    {220, "Unknown error code: 0xdc", 1},
    {-1, "Unknown error code: 0xffffffff", 1},
    {INT32_MIN, "Unknown error code: 0x80000000", 1},
};

// Lets gtest print a failing parameter by its code alone.
void PrintTo(const TextCase& c, std::ostream* os) { *os << "code " << c.code; }

// Builds the instantiated test name from the code; for example, 31 gives "Code31" and -1 gives
// "CodeMinus1".
std::string case_name(const testing::TestParamInfo<TextCase>& info) {
  const int32_t code = info.param.code;
  if (code >= 0) {
    return "Code" + std::to_string(code);
  }
  // Test names take letters, digits and underscores only; the magnitude of INT32_MIN overflows.
  return "CodeMinus" + std::to_string(-static_cast<int64_t>(code));
}

class ErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextTest, GivesTextAndResult) {
  const TextCase& c = GetParam();
  char text[API_ERROR_TEXT_SIZE];
  // Prefilling with the sentinel makes an unterminated text fail the string comparison.
  std::memset(text, kSentinel, sizeof text);

  EXPECT_EQ(API_GetErrorText(c.code, text), c.result);
  EXPECT_STREQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, ErrorTextTest, testing::ValuesIn(kTextCases), case_name);

TEST(ErrorTextTableTest, EveryCodeHasAMessageOfAtMost49Characters) {
  std::size_t longest = 0;
  int32_t longest_code = -1;
  // Each of the 220 known codes must return 0 and a non-empty text that is not the unknown-code
  // text. The longest, 49 characters at code 207, needs 50 bytes with its terminator.
  for (int32_t code = 0; code < kFirstUnknownCode; ++code) {
    SCOPED_TRACE(code);
    char text[API_ERROR_TEXT_SIZE] = {};
    ASSERT_EQ(API_GetErrorText(code, text), 0);
    const std::size_t length = std::strlen(text);
    EXPECT_GT(length, 0U);
    EXPECT_EQ(std::string(text).find("Unknown error code"), std::string::npos);
    if (length > longest) {
      longest = length;
      longest_code = code;
    }
  }
  EXPECT_EQ(longest, 49U);
  EXPECT_EQ(longest_code, 207);
}

// A destination of exactly API_ERROR_TEXT_SIZE bytes must be enough: nothing beyond it is touched.
TEST(ErrorTextTableTest, WritesNothingPastTheTextSize) {
  std::vector<int32_t> codes;
  for (int32_t code = -1; code <= kFirstUnknownCode; ++code) {
    codes.push_back(code);
  }
  codes.push_back(INT32_MIN);
  codes.push_back(INT32_MAX);

  for (const int32_t code : codes) {
    SCOPED_TRACE(code);
    // The buffer is twice the text size, so any byte written past the first API_ERROR_TEXT_SIZE
    // shows as a changed sentinel. The codes run from -1 to 220 and include both 32-bit extremes.
    char buffer[2 * API_ERROR_TEXT_SIZE];
    std::memset(buffer, kSentinel, sizeof buffer);
    API_GetErrorText(code, buffer);
    EXPECT_NE(std::memchr(buffer, '\0', API_ERROR_TEXT_SIZE), nullptr) << "unterminated";
    for (std::size_t i = API_ERROR_TEXT_SIZE; i < sizeof buffer; ++i) {
      ASSERT_EQ(buffer[i], kSentinel) << "byte " << i;
    }
  }
}

TEST(ErrorTextTableTest, NullDestinationIsRejected) {
  // A null destination is refused for known and unknown codes alike.
  EXPECT_EQ(API_GetErrorText(0, nullptr), API_ERR_INVALID_PARAMETERS);
  EXPECT_EQ(API_GetErrorText(kFirstUnknownCode, nullptr), API_ERR_INVALID_PARAMETERS);
}

}  // namespace
