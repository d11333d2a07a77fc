/*
 * Arithmetic on non-negative integers of any size, held as 32-bit limbs with the lowest first. The
 * top limb is never zero and the number zero has no limbs; BitLength and Compare rely on this, so
 * operations that can leave zero limbs on top end with Trim. Division is built from ShiftLeft,
 * Compare and Subtract.
 */
#include "numbers/big_unsigned.h"

#include <algorithm>
#include <bit>

namespace numbers {

// Zero pushes no limb; 2^32 + 5 gives the limbs {5, 1}.
BigUnsigned::BigUnsigned(std::uint64_t value) {
  while (value != 0) {
    limbs_.push_back(static_cast<std::uint32_t>(value));
    value >>= 32;
  }
}

void BigUnsigned::MultiplyByPowerOfFive(unsigned exponent) {
  // 5^13 is the largest power of five that fits a limb, so most steps multiply by it.
  constexpr std::uint32_t kFiveToThe13 = 1220703125u;
  // Exponent 30 takes two steps of 13 and leaves 4, so the last factor is 625.
  for (; exponent >= 13; exponent -= 13) MultiplyBy(kFiveToThe13);
  std::uint32_t rest = 1;
  for (; exponent > 0; --exponent) rest *= 5;
  MultiplyBy(rest);
}

std::size_t BigUnsigned::BitLength() const {
  if (limbs_.empty()) return 0;
  return 32 * (limbs_.size() - 1) + static_cast<std::size_t>(std::bit_width(limbs_.back()));
}

int BigUnsigned::Compare(const BigUnsigned& other) const {
  if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
  // With equal limb counts, the highest limb that differs decides.
  for (std::size_t k = limbs_.size(); k-- > 0;) {
    if (limbs_[k] != other.limbs_[k]) return limbs_[k] < other.limbs_[k] ? -1 : 1;
  }
  return 0;
}

void BigUnsigned::MultiplyBy(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs_) {
    // Cannot overflow: the largest product plus the largest carry is (2^32 - 1) * 2^32, below
    // 2^64.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  // Needed for a factor of 0, which turns all limbs to zero.
  Trim();
}

void BigUnsigned::ShiftLeft(std::size_t bits) {
  if (limbs_.empty()) return;
  const std::size_t wholeLimbs = bits / 32;
  const unsigned partial = static_cast<unsigned>(bits % 32);
  // Skipped for whole-limb shifts, since shifting a 32-bit limb by 32 is undefined.
  if (partial != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint32_t next = limb >> (32 - partial);
      limb = (limb << partial) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
  limbs_.insert(limbs_.begin(), wholeLimbs, 0u);
}

// Requires other to be no larger than this number; otherwise the last borrow is lost.
void BigUnsigned::Subtract(const BigUnsigned& other) {
  std::uint32_t borrow = 0;
  for (std::size_t k = 0; k < limbs_.size(); ++k) {
    // Held in 64 bits because a full limb plus the borrow reaches 2^32.
    const std::uint64_t take = std::uint64_t{k < other.limbs_.size() ? other.limbs_[k] : 0u} + borrow;
    borrow = std::uint64_t{limbs_[k]} < take ? 1u : 0u;
    // The borrow puts 2^32 on top of the limb: {0, 1} minus {1} gives 2^32 - 1 in the low limb and
    // 0 above it, which Trim drops.
    limbs_[k] = static_cast<std::uint32_t>((std::uint64_t{limbs_[k]} | (std::uint64_t{borrow} << 32)) - take);
  }
  Trim();
}

// Long division in binary that leaves the remainder in this object. The divisor must not be zero
// and the quotient must fit 64 bits. For 100 / 7, top is 4 and the bits come out as 01110, so the
// quotient is 14 and 2 remains.
std::uint64_t BigUnsigned::DivideWithSmallQuotient(const BigUnsigned& divisor) {
  if (Compare(divisor) < 0) return 0;
  // The quotient is below 2^(top + 1): dividing by divisor * 2^top leaves less than 2 * divisor * 2^top.
  const std::size_t top = BitLength() - divisor.BitLength();
  std::uint64_t quotient = 0;
  for (std::size_t shift = top + 1; shift-- > 0;) {
    BigUnsigned shifted = divisor;
    shifted.ShiftLeft(shift);
    quotient <<= 1;
    if (Compare(shifted) >= 0) {
      Subtract(shifted);
      quotient |= 1u;
    }
  }
  return quotient;
}

bool BigUnsigned::Bit(std::size_t bitIndex) const {
  const std::size_t limb = bitIndex / 32;
  // Bits beyond the top limb read as 0.
  return limb < limbs_.size() && ((limbs_[limb] >> (bitIndex % 32)) & 1u) != 0;
}

bool BigUnsigned::AnyBitBelow(std::size_t bitIndex) const {
  const std::size_t fullLimbs = std::min(bitIndex / 32, limbs_.size());
  for (std::size_t k = 0; k < fullLimbs; ++k) {
    if (limbs_[k] != 0) return true;
  }
  // For bitIndex 37 the loop has checked limb 0, and the mask picks the low 5 bits of limb 1.
  if (fullLimbs < limbs_.size() && bitIndex % 32 != 0) {
    const std::uint32_t mask = (std::uint32_t{1} << (bitIndex % 32)) - 1;
    return (limbs_[fullLimbs] & mask) != 0;
  }
  return false;
}

// A number of fewer than 64 bits comes back as its plain value, not shifted up.
std::uint64_t BigUnsigned::LeadingBits64() const {
  const std::size_t length = BitLength();
  std::uint64_t bits = 0;
  const std::size_t low = length > 64 ? length - 64 : 0;
  for (std::size_t index = length; index > low; --index) bits = (bits << 1) | (Bit(index - 1) ? 1u : 0u);
  return bits;
}

std::string BigUnsigned::ToDecimal() const {
  if (limbs_.empty()) return "0";
  // Peel off nine decimal digits at a time by dividing a working copy by 10^9.
  constexpr std::uint32_t kChunk = 1000000000u;
  std::vector<std::uint32_t> work = limbs_;
  std::vector<std::uint32_t> chunks;
  while (!work.empty()) {
    std::uint64_t remainder = 0;
    for (std::size_t k = work.size(); k-- > 0;) {
      // The remainder is below 10^9, so the quotient of this step fits a limb.
      const std::uint64_t current = (remainder << 32) | work[k];
      work[k] = static_cast<std::uint32_t>(current / kChunk);
      remainder = current % kChunk;
    }
    chunks.push_back(static_cast<std::uint32_t>(remainder));
    while (!work.empty() && work.back() == 0) work.pop_back();
  }
  std::string text = std::to_string(chunks.back());
  for (std::size_t k = chunks.size() - 1; k-- > 0;) {
    const std::string part = std::to_string(chunks[k]);
    // Chunks below the top one need their leading zeros: 5000000007 splits into 5 and 7, and the 7
    // is written as 000000007.
    text.append(9 - part.size(), '0');
    text += part;
  }
  return text;
}

void BigUnsigned::Trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

}  // namespace numbers
