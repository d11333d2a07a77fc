#include "numbers/float_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "numbers/conversion_error.h"
#include "numbers/floating_point_faults.h"

namespace numbers {
namespace {

// The ten bytes of the x87 format in hex, so that a failure shows which bits differ; the sign of zero is
// among them.
std::string Bits(Extended value) {
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  std::string text;
  char pair[3];
  for (int k = 9; k >= 0; --k) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[k]);
    text += pair;
  }
  return text;
}

struct FloatRow {
  const char* text;
  const char* separator;
  std::optional<Extended> value;  // nullopt: the text must be refused
};

// The exact expectations were derived with exact rational arithmetic, rounding each step to a 64-bit
// significand (nearest, ties to even) as the reading rules say: accumulate the digits, then one product or
// quotient with 10^n rounded once.
const FloatRow kFloatRows[] = {
    {" 2.5 ", ".", 2.5L},
    {".", ".", 0.0L},
    {"5.", ".", 5.0L},
    {".5", ".", 0.5L},
    {"+.5", ".", 0.5L},
    {"5E", ".", 5.0L},
    {"5e-", ".", 5.0L},
    {"5e+", ".", 5.0L},
    {"1e3", ".", 1000.0L},
    {"+1E+03", ".", 1000.0L},
    {"-0", ".", -0.0L},
    {"0e4999", ".", 0.0L},  // zero stays zero although 10^4999 is beyond range
    {"0.1", ".", 0xcccccccccccccccdp-67L},  // 1 / 10, one rounding
    {"0.3", ".", 0x999999999999999ap-65L},
    // 10^30 rounded once; thirty multiplications by ten would end on ...4EDE.
    {"1e30", ".", 0xc9f2c9cd04674edfp+36L},
    // 1 divided by the once-rounded 10^30: one unit below the correctly rounded 10^-30 (...FC32).
    {"1e-30", ".", 0xa2425ff75e14fc31p-163L},
    // Per-digit accumulation rounds several times: one unit below the correctly rounded value in both.
    {"2.718281828459045235360287", ".", 0xadf85458a2bb4a9ap-62L},
    {"123456789012345678901", ".", 0xd629d3f025e6cd86p+3L},
    {"1E0499", ".", 0xc7c265ea160544acp+1594L},  // the largest exponent read whole, leading zero and all
    {"1E-499", ".", 0xa40990a804d28120p-1721L},
    {"1E4932", ".", 0xd72cb2a95c7ef6cdp+16320L},  // the largest finite power of ten
    {"1E-4932", ".", 0x98491f23ca4d5fc0p-16447L},  // below the smallest normal: a denormal, no error
    {"1E-4940", ".", 0.0L},  // 10^4940 rounds to infinity, so the quotient is zero
    {"0,5", ",", 0.5L},
    {",", ",", 0.0L},
    {"1,5E1", ",", 15.0L},
    {"2\xD9\xAB" "5", "\xD9\xAB", 2.5L},  // ARABIC DECIMAL SEPARATOR, two bytes
    // Refused.
    {"", ".", std::nullopt},
    {"   ", ".", std::nullopt},
    {"-", ".", std::nullopt},
    {"+", ".", std::nullopt},
    {"E5", ".", std::nullopt},
    {"- 5", ".", std::nullopt},
    {"--5", ".", std::nullopt},
    {"5e--1", ".", std::nullopt},
    {"5 5", ".", std::nullopt},
    {"1.5.2", ".", std::nullopt},
    {"\t5", ".", std::nullopt},
    {"5\t", ".", std::nullopt},
    {"0x10", ".", std::nullopt},
    {"inf", ".", std::nullopt},
    {"nan", ".", std::nullopt},
    {"\xEF\xBC\x95", ".", std::nullopt},  // FULLWIDTH DIGIT FIVE
    {"1,5", ".", std::nullopt},
    {"0.5", ",", std::nullopt},
    {"2\xD9" "5", "\xD9\xAB", std::nullopt},  // half a separator
    {"1E5000", ".", std::nullopt},  // reading stops at 500 and leaves a digit over
    {"1e4999", ".", std::nullopt},  // overflow
    {"1E4933", ".", std::nullopt},  // 10^4933 itself is beyond range
    {"2E4932", ".", std::nullopt},  // the product overflows
};

TEST(ParseExtended, AcceptsTheSyntaxWithExactValuesAndRefusesEverythingElse) {
  for (const FloatRow& row : kFloatRows) {
    SCOPED_TRACE(std::string("text '") + row.text + "' separator '" + row.separator + "'");
    if (row.value) {
      EXPECT_EQ(Bits(ParseExtended(row.text, row.separator)), Bits(*row.value));
      continue;
    }
    try {
      const Extended value = ParseExtended(row.text, row.separator);
      ADD_FAILURE() << "accepted as " << Bits(value);
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.what(), std::string("'") + row.text + "' is not a valid floating point value");
    }
  }
}

TEST(ParseExtended, RefusesDigitsThatOverflowWhileAccumulating) {
  const std::string text = "1" + std::string(4940, '0');
  EXPECT_THROW(ParseExtended(text, "."), ConversionError);
}

// Reading may overflow internally (and then refuse the text); that must not look like a fault of the
// caller's next computation, nor may it wipe a fault the caller has not looked at yet.
TEST(ParseExtended, LeavesTheFaultFlagsAsItFoundThem) {
  ClearFloatingPointFaults();
  EXPECT_THROW(ParseExtended("2E4932", "."), ConversionError);
  EXPECT_THROW(ParseExtended("1" + std::string(4940, '0'), "."), ConversionError);
  ParseExtended("1E-4940", ".");
  EXPECT_EQ(RaisedFloatingPointFault(), std::nullopt);

  std::feraiseexcept(FE_DIVBYZERO);
  EXPECT_THROW(ParseExtended("2E4932", "."), ConversionError);
  EXPECT_EQ(RaisedFloatingPointFault(), FloatingPointFault::DivisionByZero);
  ClearFloatingPointFaults();
}

}  // namespace
}  // namespace numbers
