#include "numbers/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "numbers/conversion_error.h"

namespace numbers {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct IntegerRow {
  const char* text;
  std::optional<std::int32_t> value;  // nullopt: the text must be refused
};

const IntegerRow kIntegerRows[] = {
    {"0", 0},
    {"512", 512},
    {" 7", 7},
    {"   +7", 7},
    {"-7", -7},
    {"-0", 0},
    {"007", 7},
    {"2147483647", kMax},
    {"-2147483648", kMin},  // the one value whose magnitude is out of positive range
    {"000000000000002147483647", kMax},
    {"$10", 16},
    {"+$10", 16},
    {"0X1f", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"0x1F", 31},
    {"$7FFFFFFF", kMax},
    {"$FFFFFFFF", -1},  // the 32 bits are a two's-complement pattern
    {"$80000000", kMin},
    {"-$FFFFFFFF", 1},   // negating -1
    {"-$80000000", kMin},  // negation wraps in 32 bits
    {"$000000000001", 1},  // leading zeros do not count towards the eight digits
    {"0x0", 0},
    // Refused.
    {"", std::nullopt},
    {" ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"7 ", std::nullopt},  // nothing may follow the digits
    {"- 5", std::nullopt},  // nor a blank the sign
    {"+-5", std::nullopt},
    {"\t7", std::nullopt},  // only U+0020 is a blank
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999999", std::nullopt},
    {"1.5", std::nullopt},
    {"12a", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"x", std::nullopt},
    {"$123456789", std::nullopt},  // nine significant digits
    {"$G", std::nullopt},
    {"$-1", std::nullopt},
    {"00x1", std::nullopt},  // the prefix must come straight after the sign
    {" $ 1", std::nullopt},
    {"\xEF\xBC\x97", std::nullopt},  // FULLWIDTH DIGIT SEVEN is not a digit
};

TEST(ParseInteger, AcceptsTheSyntaxAndRefusesEverythingElse) {
  for (const IntegerRow& row : kIntegerRows) {
    SCOPED_TRACE(std::string("text '") + row.text + "'");
    if (row.value) {
      EXPECT_EQ(ParseInteger(row.text), *row.value);
      continue;
    }
    try {
      const std::int32_t value = ParseInteger(row.text);
      ADD_FAILURE() << "accepted as " << value;
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.what(), std::string("'") + row.text + "' is not a valid integer value");
    }
  }
}

TEST(FormatInteger, IsPlainDecimal) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(512), "512");
  EXPECT_EQ(FormatInteger(-1), "-1");
  EXPECT_EQ(FormatInteger(kMax), "2147483647");
  EXPECT_EQ(FormatInteger(kMin), "-2147483648");
}

TEST(FormatHex, PadsInFrontAndWritesNegativesAsTwosComplement) {
  struct Row {
    std::int32_t value;
    int digits;
    const char* text;
  };
  const Row rows[] = {
      {255, 4, "00FF"},
      {0x1234ABCD, 2, "1234ABCD"},  // never truncated
      {0, 1, "0"},
      {0, 0, "0"},
      {-255, 2, "FFFFFF01"},
      {-1, 10, "00FFFFFFFF"},
      {kMin, 8, "80000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(FormatHex(row.value, row.digits), row.text);
  }
}

}  // namespace
}  // namespace numbers
