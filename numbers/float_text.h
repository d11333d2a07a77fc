#pragma once

#include <string>
#include <string_view>

#include "numbers/extended.h"

namespace numbers {

// Reads an Extended: leading blanks, at most one sign (no blank after it), digits, optionally the decimal
// separator and more digits, optionally an exponent ("E"/"e", one optional sign, digits, possibly none),
// trailing blanks. Blanks are U+0020 only. The part before the exponent needs a digit or the separator.
// The value is formed as every digit accumulated as value * 10 + digit, then one multiplication or
// division by 10^|exponent - fraction digits| rounded once to Extended, then the sign; each step rounds to
// nearest. A divisor 10^n beyond the Extended range (n > 4932) is not rounded: the accumulated value
// divided by the exact 10^n is rounded once (to a normal, a denormal at its own precision, or zero).
// Exponent digits are read only while the exponent so far is below 500. Overflow is an error, underflow
// gives a denormal or zero.
// Throws ConversionError "'<text>' is not a valid floating point value".
Extended ParseExtended(std::string_view text, std::string_view decimalSeparator);

// The general format with 15 significant digits: the value is rounded to 18 significant digits (to
// nearest), those are rounded half up to 15, and trailing zeros are dropped. Zero, negative zero and
// denormals are "0". Magnitudes from 0.0001 up to (not including) 1E15 are written in fixed notation,
// others as "1.5E20" / "-1E-5". Infinities and NaN, which no setting can hold, are "INF", "-INF", "NAN".
std::string FormatGeneral(Extended value, std::string_view decimalSeparator);

}  // namespace numbers
