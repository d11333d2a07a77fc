#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "numbers/float_text.h"

namespace numbers {
namespace {

struct GeneralRow {
  Extended value;
  const char* separator;
  const char* text;
};

const GeneralRow kGeneralRows[] = {
    {0.5L, ".", "0.5"},
    {10.0L, ".", "10"},
    {1.0L, ".", "1"},
    {1000.0L, ".", "1000"},
    {123456.789L, ".", "123456.789"},
    {-0.001L, ".", "-0.001"},
    {300000000000000.0L, ".", "300000000000000"},  // integer digits padded with zeros
    {1789.0L / 6144.0L, ".", "0.291178385416667"},
    // Where fixed notation ends at the small side ...
    {0.0001L, ".", "0.0001"},
    {0.00012345L, ".", "0.00012345"},
    {0.00001L, ".", "1E-5"},
    {0.0000999999999999999999L, ".", "0.0001"},  // rounds up into fixed notation
    // ... and at the large side.
    {999999999999999.0L, ".", "999999999999999"},
    {999999999999999.4L, ".", "999999999999999"},
    {999999999999999.5L, ".", "1E15"},  // the carry crosses the switch
    {1e15L, ".", "1E15"},
    {-1.5e20L, ".", "-1.5E20"},
    {1.23456789012345678e-10L, ".", "1.23456789012346E-10"},
    {1e100L, ".", "1E100"},
    // Carries through every digit.
    {0.9999999999999999L, ".", "1"},
    {9.9999999999999995L, ".", "10"},
    // Exact ties at the 16th digit round up, not to even.
    {100000000000000.5L, ".", "100000000000001"},
    {100000000000002.5L, ".", "100000000000003"},
    // 1E14 + 1023/2048 = 100000000000000.49951171875 exactly: rounded straight to 15 digits it would stay
    // ...000, but its 18 digits ...000500 make a tie, which rounds up.
    {100000000000000.0L + 1023.0L / 2048.0L, ".", "100000000000001"},
    // Zero of either sign and the denormals have no digits to show.
    {0.0L, ".", "0"},
    {-0.0L, ".", "0"},
    {std::numeric_limits<Extended>::denorm_min(), ".", "0"},
    {-std::numeric_limits<Extended>::denorm_min(), ".", "0"},
    {std::numeric_limits<Extended>::min(), ".", "3.36210314311209E-4932"},
    {std::numeric_limits<Extended>::max(), ".", "1.18973149535723E4932"},
    {-std::numeric_limits<Extended>::max(), ".", "-1.18973149535723E4932"},
    // The separator is whatever the caller passes.
    {2.5L, ",", "2,5"},
    {0.0001L, ",", "0,0001"},
    {1.5e20L, ",", "1,5E20"},
    {1e-5L, ",", "1E-5"},
    {2.5L, "\xD9\xAB", "2\xD9\xAB" "5"},
    // No setting can hold these, but the format still names them.
    {std::numeric_limits<Extended>::infinity(), ".", "INF"},
    {-std::numeric_limits<Extended>::infinity(), ".", "-INF"},
    {std::numeric_limits<Extended>::quiet_NaN(), ".", "NAN"},
};

TEST(FormatGeneral, WritesFifteenSignificantDigitsInFixedOrExponentForm) {
  for (const GeneralRow& row : kGeneralRows) {
    SCOPED_TRACE(std::string("expecting ") + row.text);
    EXPECT_EQ(FormatGeneral(row.value, row.separator), row.text);
  }
}

}  // namespace
}  // namespace numbers
