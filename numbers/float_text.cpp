#include "numbers/float_text.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numbers/big_unsigned.h"
#include "numbers/conversion_error.h"
#include "numbers/integer_text.h"

namespace numbers {

namespace {

constexpr int kSignificandBits = std::numeric_limits<Extended>::digits;           // 64
constexpr int kMaxBinaryExponent = std::numeric_limits<Extended>::max_exponent;  // 16384
// The smallest normal is 2^-16382 and the smallest denormal 2^-16445: the last place of every denormal.
constexpr long long kMinNormalExponent = std::numeric_limits<Extended>::min_exponent - 1;  // -16382
constexpr long long kDenormalLastPlace = kMinNormalExponent - (kSignificandBits - 1);     // -16445

// 10^4932 is the largest power of ten below the Extended maximum (about 1.19E4932); every larger power
// rounds to infinity, so it need not be built.
constexpr long long kLargestFinitePowerOfTen = 4932;

[[noreturn]] void ThrowNotFloat(std::string_view text) {
  throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reading a number raises overflow (on a refused text), underflow and inexact as by-products. Callers
// clear the fault flags before their own arithmetic, but a flag left behind by a conversion could still be
// mistaken for a fault of theirs, so the fault flags are put back as they were on every way out.
class FaultFlagsKeeper {
 public:
  FaultFlagsKeeper() { std::fegetexceptflag(&saved_, kFaults); }
  ~FaultFlagsKeeper() { std::fesetexceptflag(&saved_, kFaults); }
  FaultFlagsKeeper(const FaultFlagsKeeper&) = delete;
  FaultFlagsKeeper& operator=(const FaultFlagsKeeper&) = delete;

 private:
  static constexpr int kFaults = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
  std::fexcept_t saved_{};
};

// 10^exponent rounded once, to nearest with ties to even, to Extended; +infinity when it is beyond range.
// Building the power exactly matters: repeated multiplication or a library pow rounds more than once and
// can be one unit off in the last place, which would change the parsed value.
Extended PowerOfTen(long long exponent) {
  if (exponent > kLargestFinitePowerOfTen) return std::numeric_limits<Extended>::infinity();
  const auto n = static_cast<unsigned>(exponent);
  // 10^n = 5^n * 2^n: only the odd part needs rounding; the factor 2^n goes into the binary exponent.
  BigUnsigned five(1);
  five.MultiplyByPowerOfFive(n);
  const std::size_t length = five.BitLength();
  std::uint64_t significand = five.LeadingBits64();
  long long binaryExponent = static_cast<long long>(n);
  if (length > kSignificandBits) {
    const std::size_t dropped = length - kSignificandBits;
    binaryExponent += static_cast<long long>(dropped);
    const bool half = five.Bit(dropped - 1);
    const bool sticky = five.AnyBitBelow(dropped - 1);
    if (half && (sticky || (significand & 1u) != 0)) {
      ++significand;
      if (significand == 0) {  // carried out of 64 bits: the value is now exactly 2^64
        significand = std::uint64_t{1} << 63;
        ++binaryExponent;
      }
    }
  }
  // significand < 2^64, so the value is finite exactly when significand * 2^binaryExponent < 2^16384.
  if (binaryExponent + kSignificandBits > kMaxBinaryExponent) return std::numeric_limits<Extended>::infinity();
  return std::ldexp(static_cast<Extended>(significand), static_cast<int>(binaryExponent));
}

// value / 10^n rounded once, to nearest with ties to even, to Extended: a normal number, a denormal or
// zero. For the n whose power of ten is beyond range (n > 4932), where dividing by PowerOfTen(n) would give
// zero for every value. value is a positive finite integer (the accumulated digits).
Extended DivideByLargePowerOfTen(Extended value, long long n) {
  // value = significand * 2^exponent exactly, with the top bit of the 64-bit significand set.
  int frexpExponent = 0;
  const auto significand =
      static_cast<std::uint64_t>(std::ldexp(std::frexp(value, &frexpExponent), kSignificandBits));
  const long long exponent = frexpExponent - kSignificandBits;

  // Provably zero without building 5^n: log2(10) > 3.32 (2^332 < 10^100), so 10^n > 2^floor(3.32 n), and
  // value < 2^(exponent + 64). When exponent + 64 - floor(3.32 n) <= -16446 the quotient is below half the
  // smallest denormal, 2^-16446, and rounds to zero (a tie would go to the even zero). For the digits "1"
  // the cut-off is n = 4954 against a true limit of 4951, for the largest 64-bit digits 4973 against 4971,
  // so only a few powers are ever built in vain, and none of the huge ones.
  if (exponent + kSignificandBits - 332 * n / 100 <= kDenormalLastPlace - 1) return 0;

  // value / 10^n = significand / 5^n * 2^(exponent - n).
  BigUnsigned five(1);
  five.MultiplyByPowerOfFive(static_cast<unsigned>(n));
  const std::size_t fiveBits = five.BitLength();  // > 64, as 5^n > 2^64

  // The leading bit of significand / 5^n is at 64 - fiveBits, or one below when significand * 2^(fiveBits
  // - 64) is less than 5^n; with it, the leading bit of the quotient.
  BigUnsigned scaled(significand);
  scaled.ShiftLeft(fiveBits - kSignificandBits);
  const long long leadingBit = exponent - static_cast<long long>(n) + kSignificandBits -
                               static_cast<long long>(fiveBits) - (scaled.Compare(five) < 0 ? 1 : 0);

  // The last place kept: 64 bits below a normal leading bit, the denormal last place below the normal range.
  const long long lastPlace = std::max(leadingBit - (kSignificandBits - 1), kDenormalLastPlace);

  // kept = floor(value / 10^n / 2^lastPlace) = floor(significand * 2^shift / 5^n), below 2^64 by the choice
  // of lastPlace. shift >= 0: for a normal quotient it is fiveBits - 1 or fiveBits; for a denormal one
  // exponent - n + 16445, and past the cut-off above exponent + 16445 > 3.32 n - 66 > n.
  const long long shift = exponent - n - lastPlace;
  BigUnsigned remainder(significand);
  remainder.ShiftLeft(static_cast<std::size_t>(shift));
  std::uint64_t kept = remainder.DivideWithSmallQuotient(five);

  // Round on the remainder: twice it against 5^n says below, at or above half a last place.
  remainder.ShiftLeft(1);
  const int half = remainder.Compare(five);
  long long resultLastPlace = lastPlace;
  if (half > 0 || (half == 0 && (kept & 1u) != 0)) {
    ++kept;
    if (kept == 0) {  // carried out of 64 bits: the value is now exactly 2^64 last places
      kept = std::uint64_t{1} << 63;
      ++resultLastPlace;
    }
  }
  // kept * 2^resultLastPlace is representable (a denormal rounded up to 2^63 last places is the smallest
  // normal), so this scaling is exact.
  return std::ldexp(static_cast<Extended>(kept), static_cast<int>(resultLastPlace));
}

}  // namespace

Extended ParseExtended(std::string_view text, std::string_view decimalSeparator) {
  const FaultFlagsKeeper keeper;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size && text[i] == ' ') ++i;
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  Extended value = 0;
  bool sawMantissa = false;
  long long fractionDigits = 0;
  for (; i < size && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<Extended>(text[i] - '0');
    sawMantissa = true;
  }
  if (!decimalSeparator.empty() && text.substr(i, decimalSeparator.size()) == decimalSeparator) {
    i += decimalSeparator.size();
    sawMantissa = true;
    for (; i < size && IsDigit(text[i]); ++i) {
      value = value * 10 + static_cast<Extended>(text[i] - '0');
      ++fractionDigits;
    }
  }
  if (!sawMantissa) ThrowNotFloat(text);

  long long exponent = 0;
  if (i < size && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    // Digits are taken only while the exponent is below 500; a digit left over fails the end check below.
    for (; i < size && IsDigit(text[i]) && exponent < 500; ++i) exponent = exponent * 10 + (text[i] - '0');
    if (negativeExponent) exponent = -exponent;
  }
  while (i < size && text[i] == ' ') ++i;
  if (i != size) ThrowNotFloat(text);
  if (std::isinf(value)) ThrowNotFloat(text);

  // Zero times any power, even one that rounds to infinity, is zero.
  if (value != 0) {
    const long long scale = exponent - fractionDigits;
    if (scale > 0) {
      value = value * PowerOfTen(scale);
    } else if (scale < -kLargestFinitePowerOfTen) {
      // The rounded power would be infinity and the quotient zero: divide by the exact power instead.
      value = DivideByLargePowerOfTen(value, -scale);
    } else if (scale < 0) {
      value = value / PowerOfTen(-scale);
    }
    if (std::isinf(value)) ThrowNotFloat(text);
  }
  return negative ? -value : value;
}

namespace {

// Adds one unit in the last place of a string of decimal digits. Returns true when it carried out of the
// first digit, in which case the digits are now "1000...".
bool IncrementDigits(std::string& digits) {
  for (std::size_t k = digits.size(); k-- > 0;) {
    if (digits[k] != '9') {
      ++digits[k];
      return false;
    }
    digits[k] = '0';
  }
  digits.insert(digits.begin(), '1');
  digits.pop_back();
  return true;
}

// Whether the digits from `from` on are more than, exactly, or less than half a unit of digit from - 1.
int CompareWithHalf(const std::string& digits, std::size_t from) {
  if (digits[from] != '5') return digits[from] > '5' ? 1 : -1;
  for (std::size_t k = from + 1; k < digits.size(); ++k) {
    if (digits[k] != '0') return 1;
  }
  return 0;
}

}  // namespace

std::string FormatGeneral(Extended value, std::string_view decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const int category = std::fpclassify(value);
  if (category == FP_ZERO || category == FP_SUBNORMAL) return "0";

  // The x87 format stores the significand, with its integer bit, in the low eight bytes and sign and
  // biased exponent in the next two, so the bits give the exact value significand * 2^(biased - 16446).
  unsigned char bytes[10];
  std::memcpy(bytes, &value, sizeof bytes);
  std::uint64_t significand = 0;
  std::memcpy(&significand, bytes, sizeof significand);
  const int signAndExponent = bytes[8] | (bytes[9] << 8);
  const bool negative = (signAndExponent & 0x8000) != 0;
  const int binaryExponent = (signAndExponent & 0x7FFF) - 16383 - (kSignificandBits - 1);

  // Exact decimal expansion: all digits and the power of ten of the last one.
  std::string digits;
  long long lastDigitPower = 0;
  if (binaryExponent >= 0) {
    BigUnsigned exact(significand);
    exact.ShiftLeft(static_cast<std::size_t>(binaryExponent));
    digits = exact.ToDecimal();
  } else {
    // m * 2^-k = m * 5^k * 10^-k.
    const auto k = static_cast<unsigned>(-binaryExponent);
    BigUnsigned exact(significand);
    exact.MultiplyByPowerOfFive(k);
    digits = exact.ToDecimal();
    lastDigitPower = -static_cast<long long>(k);
  }

  // Scientific position: value = 0.d1d2... * 10^decimalExponent.
  long long decimalExponent = static_cast<long long>(digits.size()) + lastDigitPower;

  // First to 18 significant digits, to nearest with ties to even ...
  constexpr std::size_t kInnerDigits = 18;
  constexpr std::size_t kShownDigits = 15;
  if (digits.size() > kInnerDigits) {
    const int half = CompareWithHalf(digits, kInnerDigits);
    const bool lastIsOdd = ((digits[kInnerDigits - 1] - '0') & 1) != 0;
    digits.resize(kInnerDigits);
    if (half > 0 || (half == 0 && lastIsOdd)) {
      if (IncrementDigits(digits)) ++decimalExponent;
    }
  }
  // ... then those to 15, half up, so an 18-digit ...500 always rounds away from zero.
  if (digits.size() > kShownDigits) {
    const bool up = digits[kShownDigits] >= '5';
    digits.resize(kShownDigits);
    if (up && IncrementDigits(digits)) ++decimalExponent;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = negative ? "-" : "";
  if (decimalExponent >= -3 && decimalExponent <= 15) {
    if (decimalExponent <= 0) {
      text += '0';
      text += decimalSeparator;
      text.append(static_cast<std::size_t>(-decimalExponent), '0');
      text += digits;
    } else {
      const auto integerDigits = static_cast<std::size_t>(decimalExponent);
      if (digits.size() <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
      } else {
        text.append(digits, 0, integerDigits);
        text += decimalSeparator;
        text.append(digits, integerDigits, std::string::npos);
      }
    }
  } else {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimalSeparator;
      text.append(digits, 1, std::string::npos);
    }
    // |decimalExponent - 1| stays below 5000, well inside the 32-bit range.
    text += 'E';
    text += FormatInteger(static_cast<std::int32_t>(decimalExponent - 1));
  }
  return text;
}

}  // namespace numbers
