#pragma once

// The facts of the deflate format (RFC 1951) that its readers and writers here share: the order code
// lengths are sent in, the fixed codes' lengths, and the extra bits of length and distance symbols.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace deflate_format {

constexpr std::size_t kLongestMatch = 258;
constexpr std::size_t kLongestStored = 65535;

// The order a dynamic block sends its code-length code's lengths in.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The fixed codes: the length of literal/length symbol `symbol` (0 to 287), and of every distance symbol.
constexpr int FixedLiteralLength(int symbol) { return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8; }
constexpr int kFixedDistanceLength = 5;

// Extra bits after a length symbol (257 to 285) and after a distance symbol (0 to 29).
constexpr int LengthExtraBits(int symbol) { return symbol >= 265 && symbol < 285 ? (symbol - 261) / 4 : 0; }
constexpr int DistanceExtraBits(int symbol) { return symbol >= 4 ? symbol / 2 - 1 : 0; }

// A match length's symbol and the value of its extra bits.
struct LengthCode {
  std::uint16_t symbol = 0;
  std::uint8_t extraBits = 0;
  std::uint8_t extra = 0;
};

constexpr std::array<LengthCode, kLongestMatch + 1> MakeLengthCodes() {
  std::array<LengthCode, kLongestMatch + 1> codes{};
  for (std::size_t length = 3; length <= kLongestMatch; ++length) {
    LengthCode& code = codes[length];
    const unsigned m = static_cast<unsigned>(length - 3);
    if (length == kLongestMatch) {
      code.symbol = 285;
    } else if (m < 8) {
      code.symbol = static_cast<std::uint16_t>(257 + m);
    } else {
      const int log = std::bit_width(m) - 1;
      code.symbol = static_cast<std::uint16_t>(257 + 4 * (log - 1) + ((m >> (log - 2)) & 3));
      code.extraBits = static_cast<std::uint8_t>(log - 2);
      code.extra = static_cast<std::uint8_t>(m & ((1u << (log - 2)) - 1));
    }
  }
  return codes;
}

// By match length, 3 to 258.
inline constexpr std::array<LengthCode, kLongestMatch + 1> kLengthCodes = MakeLengthCodes();

}  // namespace deflate_format
