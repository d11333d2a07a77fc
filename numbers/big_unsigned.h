#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace numbers {

// An exact unsigned integer of any size, with only what the float text conversions need: building powers
// of five and binary significands, reading the leading bits for a once-rounded conversion to Extended, a
// short exact division for quotients by huge powers of ten, and writing the exact decimal digits. Limbs
// are 32 bits, least significant first, with no leading zero limb.
class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint64_t value = 0);

  bool IsZero() const { return limbs_.empty(); }
  std::size_t BitLength() const;
  // Negative, zero or positive as *this is below, equal to or above other.
  int Compare(const BigUnsigned& other) const;

  void MultiplyBy(std::uint32_t factor);
  // Times 5^exponent; a power of ten is that and a shift left by the same exponent.
  void MultiplyByPowerOfFive(unsigned exponent);
  void ShiftLeft(std::size_t bits);
  // *this minus other; other must not be larger.
  void Subtract(const BigUnsigned& other);
  // Divides by divisor (not zero) by shift and subtract, one quotient bit per step: *this becomes the
  // remainder and the quotient is returned. The quotient must be below 2^64, that is *this below
  // divisor * 2^64; the caller scales the dividend to get just the quotient bits it needs.
  std::uint64_t DivideWithSmallQuotient(const BigUnsigned& divisor);

  // The 64 bits starting at the most significant one (fewer if the number is shorter, then right-aligned),
  // and whether any bit below them is set. Together they are all a round-to-nearest-even step needs.
  std::uint64_t LeadingBits64() const;
  bool AnyBitBelow(std::size_t bitIndex) const;
  bool Bit(std::size_t bitIndex) const;

  // The exact value in decimal, without leading zeros ("0" for zero).
  std::string ToDecimal() const;

 private:
  void Trim();

  std::vector<std::uint32_t> limbs_;
};

}  // namespace numbers
