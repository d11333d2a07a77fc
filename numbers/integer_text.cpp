#include "numbers/integer_text.h"

#include <cstddef>

#include "numbers/conversion_error.h"

namespace numbers {

namespace {

[[noreturn]] void ThrowNotInteger(std::string_view text) {
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

int DecimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::int32_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::size_t digitsStart = i;
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    digitsStart = i + 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    digitsStart = i + 2;
  }
  if (digitsStart >= text.size()) ThrowNotInteger(text);

  if (hex) {
    // The digits form a 32-bit pattern; a ninth significant digit would not fit in it.
    std::uint32_t pattern = 0;
    int significant = 0;
    for (std::size_t k = digitsStart; k < text.size(); ++k) {
      const int digit = HexDigit(text[k]);
      if (digit < 0) ThrowNotInteger(text);
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) ThrowNotInteger(text);
      pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    // Negation wraps modulo 2^32, so "-$80000000" stays the most negative value.
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  // Accumulate the magnitude in 64 bits and stop as soon as it exceeds 2^31: the range check then needs
  // no overflow care however many digits follow.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (std::size_t k = digitsStart; k < text.size(); ++k) {
    const int digit = DecimalDigit(text[k]);
    if (digit < 0) ThrowNotInteger(text);
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit);
    if (magnitude > kLimit) ThrowNotInteger(text);
  }
  if (negative) return static_cast<std::int32_t>(0 - static_cast<std::int64_t>(magnitude));
  if (magnitude == kLimit) ThrowNotInteger(text);
  return static_cast<std::int32_t>(magnitude);
}

std::string FormatInteger(std::int32_t value) {
  // Work on the magnitude in 64 bits so that the most negative value needs no special case.
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)) : static_cast<std::uint64_t>(value);
  char buffer[16];
  std::size_t pos = sizeof buffer;
  do {
    buffer[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) buffer[--pos] = '-';
  return std::string(buffer + pos, sizeof buffer - pos);
}

std::string FormatHex(std::int32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::uint32_t pattern = static_cast<std::uint32_t>(value);
  std::string text;
  do {
    text.insert(text.begin(), kDigits[pattern & 0xFu]);
    pattern >>= 4;
  } while (pattern != 0);
  if (digits > 0 && text.size() < static_cast<std::size_t>(digits)) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return text;
}

}  // namespace numbers
