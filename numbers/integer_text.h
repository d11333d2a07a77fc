#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace numbers {

// Reads a 32-bit integer: leading blanks (U+0020 only), at most one "+" or "-", then either decimal digits
// in -2147483648..2147483647, or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and at most eight
// significant hexadecimal digits taken as a 32-bit two's-complement pattern ("$FFFFFFFF" is -1), which a
// "-" negates in 32-bit arithmetic ("-$FFFFFFFF" is 1). Nothing may follow the digits.
// Throws ConversionError "'<text>' is not a valid integer value" for anything else.
std::int32_t ParseInteger(std::string_view text);

// Plain decimal: a leading "-" for negative values, no leading zeros, no grouping.
std::string FormatInteger(std::int32_t value);

// Upper-case hexadecimal without prefix, zero-padded in front to `digits`; a negative value is written as
// its 32-bit two's complement (eight digits, or more when `digits` asks for more).
std::string FormatHex(std::int32_t value, int digits);

}  // namespace numbers
