/*
 * Turns fuzzer bytes into bounded numbers, sizes and texts by remainders, so that no input is
 * rejected. The order of calls decides which bytes each value gets.
 */
#include "fuzz/writer_case.h"

#include <algorithm>

namespace fuzzing {

int WriterCase::Between(int low, int high) {
  const auto range = static_cast<std::uint32_t>(high - low) + 1;
  const std::uint32_t value = range <= 256 ? Byte() : Half();
  return low + static_cast<int>(value % range);
}

int WriterCase::UpTo(int common, int largest) {
  const std::uint16_t value = Half();
  // Both top bits set, one value in four, opens the full range: 0xC005 gives 5 from the low 14
  // bits.
  if ((value >> 14) == 3) return static_cast<int>((value & 0x3FFFu) % (static_cast<std::uint32_t>(largest) + 1));
  return static_cast<int>(value % (static_cast<std::uint32_t>(std::min(common, largest)) + 1));
}

void WriterCase::Size(int commonSide, int largestSide, std::size_t largestPixels, int& width, int& height) {
  width = 1 + UpTo(commonSide - 1, largestSide - 1);
  // The width drawn limits the height: 8192 across with 131072 pixels allowed leaves 16 rows.
  const std::size_t tallest = std::clamp<std::size_t>(largestPixels / static_cast<std::size_t>(width), 1,
                                                      static_cast<std::size_t>(largestSide));
  height = 1 + UpTo(commonSide - 1, static_cast<int>(tallest) - 1);
}

std::string WriterCase::Text() {
  std::string text(Byte() & 63u, ' ');
  for (char& ch : text) {
    const std::uint8_t byte = Byte();
    ch = static_cast<char>(byte == 0 ? 'x' : byte);
  }
  return text;
}

}  // namespace fuzzing
