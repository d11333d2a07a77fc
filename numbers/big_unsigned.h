#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace numbers {

// An exact unsigned integer of any size, with only what the float text conversions need: building powers
// of five and binary significands, reading the leading bits for a once-rounded conversion to Extended, and
// writing the exact decimal digits. Limbs are 32 bits, least significant first, with no leading zero limb.
class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint64_t value = 0);


  bool IsZero() const { return limbs_.empty(); }
  std::size_t BitLength() const;

  void MultiplyBy(std::uint32_t factor);
  // Times 5^exponent; a power of ten is that and a shift left by the same exponent.
  void MultiplyByPowerOfFive(unsigned exponent);
  void ShiftLeft(std::size_t bits);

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
