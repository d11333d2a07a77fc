#include "numbers/float_text.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    // 10^4940 is beyond range: 1 / 10^4940 exactly, rounded once to a denormal (more rows below).
    {"1E-4940", ".", 0x663278e62p-16445L},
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

// Around the bottom of the range, where the power of ten, 10^n with n = fraction digits - exponent, passes
// 10^4932, the largest one below the Extended maximum. Up to n = 4932 the rounded power divides as above;
// beyond, the accumulated digits are divided by the exact power and rounded once, at the denormal precision
// where the quotient is a denormal. Derived with exact rational arithmetic; the smallest normal is
// 0x8000000000000000p-16445L = 2^-16382, the smallest denormal 0x1p-16445L (about 3.645E-4951).
const FloatRow kBottomRows[] = {
    // n = 4932: the rounded power, unchanged (as "1E-4932" above).
    {"3.4e-4931", ".", 0xa1cdb11606f235bdp-16442L},
    {"34e-4932", ".", 0xa1cdb11606f235bdp-16442L},
    // n = 4933 from every split of the digits: a normal number just above the smallest normal.
    {"3.4E-4932", ".", 0x81715a78058e9164p-16445L},
    {"34e-4933", ".", 0x81715a78058e9164p-16445L},
    {"0.34e-4931", ".", 0x81715a78058e9164p-16445L},
    {"0.0034e-4929", ".", 0x81715a78058e9164p-16445L},
    // Denormals, down to the smallest, and the sign applied last.
    {"1e-4933", ".", 0x3cea0c74b752265p-16445L},
    {"0.0001e-4929", ".", 0x3cea0c74b752265p-16445L},
    {"-1e-4933", ".", -0x3cea0c74b752265p-16445L},
    {"1e-4950", ".", 0x3p-16445L},
    {"5.4e-4951", ".", 0x1p-16445L},  // 1.48 last places
    {"5.5e-4951", ".", 0x2p-16445L},  // 1.51 last places
    {"3.6e-4951", ".", 0x1p-16445L},
    {"1.83e-4951", ".", 0x1p-16445L},  // just above half the smallest denormal ...
    {"1.8e-4951", ".", 0.0L},         // ... and just below
    {"1e-4952", ".", 0.0L},
    // Just below a tie of denormal last places, so close that rounding to 64 bits first would land on the
    // tie and then go to even: 159 (not 160) and 33 (not 34) last places.
    {"5814093253352546991e-4967", ".", 0x9fp-16445L},
    {"12211418431806289918e-4968", ".", 0x21p-16445L},
    // The largest 64-bit digits still reach the smallest denormal at n = 4970, below the zero cut-off
    // (n = 4973 for them; n = 4954 for "1").
    {"18446744073709551615e-4970", ".", 0x1p-16445L},
    {"18446744073709551615e-4971", ".", 0.0L},
    {"1e-4954", ".", 0.0L},
    {"-1e-4999", ".", -0.0L},  // the smallest exponent read: negative zero
    {"0e-4999", ".", 0.0L},
    {"-0.0e-4999", ".", -0.0L},
    // Accumulated digits beyond 64 bits are rounded first, then the exact quotient: here two last places
    // below the correctly rounded 0xeb023965eb691465p-16444L, ...
    {"123456789012345678901234567890e-4960", ".", 0xeb023965eb691463p-16444L},
    // ... and here one above 0xeaa2172c69b3b3cfp-16338L. A large accumulated value keeps even n = 4999
    // well above the zero cut-off.
    {"1" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000"
     "0000000000" "0000000000" "0000000000" "e-4999", ".", 0xeaa2172c69b3b3d0p-16338L},
};

TEST(ParseExtended, DividesByPowersOfTenBeyondRangeExactly) {
  for (const FloatRow& row : kBottomRows) {
    SCOPED_TRACE(std::string("text '") + row.text + "'");
    EXPECT_EQ(Bits(ParseExtended(row.text, row.separator)), Bits(*row.value));
  }
  // Fraction digits alone can take n past 4932: 0.(4940 zeros)1 and 0.(4940 zeros)25.
  const std::string zeros = "0." + std::string(4940, '0');
  EXPECT_EQ(Bits(ParseExtended(zeros + "1", ".")), Bits(0xa383f4a3p-16445L));
  EXPECT_EQ(Bits(ParseExtended(zeros + "25", ".")), Bits(0x198c9e399p-16445L));
  EXPECT_EQ(Bits(ParseExtended("-" + zeros + "00000000000000000001", ".")), Bits(-0.0L));
}

// Where the digits fit 64 bits they accumulate exactly, and with n beyond 4932 the value is then the text's
// value rounded once, which the C library's correctly rounded strtold gives independently.
TEST(ParseExtended, BeyondThePowersInRangeMatchesCorrectRoundingForShortDigits) {
  // The long ones stay normal through much of the exponent range, the short ones are denormals.
  const char* const mantissas[] = {"1", "7", "2.5", "3.4", "5.5", "1.8225", "0.000123", "4.94065645841246544",
                                   "9.999999999999999999", "1234567890123456789", "9999999999999999999",
                                   "18446744073709551615"};
  for (const char* mantissa : mantissas) {
    for (int exponent = 4933; exponent <= 4956; ++exponent) {
      for (const char* sign : {"", "-"}) {
        const std::string text = std::string(sign) + mantissa + "e-" + std::to_string(exponent);
        SCOPED_TRACE(text);
        EXPECT_EQ(Bits(ParseExtended(text, ".")), Bits(std::strtold(text.c_str(), nullptr)));
      }
    }
  }
}

TEST(ParseExtended, ReadsTheBottomOfTheRangeAsNormalsAndDenormals) {
  const Extended normal = ParseExtended("3.4E-4932", ".");
  EXPECT_EQ(std::fpclassify(normal), FP_NORMAL);
  EXPECT_EQ(FormatGeneral(normal, "."), "3.4E-4932");
  EXPECT_EQ(FormatGeneral(ParseExtended("-34e-4933", "."), "."), "-3.4E-4932");
  const Extended denormal = ParseExtended("1e-4933", ".");
  EXPECT_EQ(std::fpclassify(denormal), FP_SUBNORMAL);
  EXPECT_GT(denormal, 0.0L);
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
