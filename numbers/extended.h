#pragma once

#include <limits>

namespace numbers {

// Every setting, the peak and all wave arithmetic are defined in 80-bit extended precision: a 64-bit
// significand and a 15-bit exponent, rounded to nearest. On x86-64 with g++ that is long double.
using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must have the 64-bit significand of the x87 extended format");
static_assert(std::numeric_limits<Extended>::max_exponent == 16384,
              "Extended must have the 15-bit exponent of the x87 extended format");

}  // namespace numbers
