#include "picture/exr/exr_block.h"

#include <bit>

namespace exr_block {

// The bytes at even places first, then those at odd places (for floats: bytes 0 and 2 of every sample,
// then bytes 1 and 3), so that the slowly varying high bytes of neighbouring samples lie side by side;
// then every byte but the first replaced by its difference from the one before it plus 128, modulo 256.
void Prepare(const float* samples, std::size_t count, std::uint8_t* out) {
  std::uint8_t previous = 128;  // which keeps the first byte as it is
  const auto put = [&](std::uint32_t bits) {
    const auto byte = static_cast<std::uint8_t>(bits);
    *out++ = static_cast<std::uint8_t>(byte - previous + 128);
    previous = byte;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
    put(bits);
    put(bits >> 16);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
    put(bits >> 8);
    put(bits >> 24);
  }
}

}  // namespace exr_block
