#include "picture/tiff/tiff_predictors.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tiff_predictors {

// Horizontal differencing of bytes: each byte less the one before it, modulo 256.
void PredictBytes(const void* samples, int width, std::uint8_t* out) {
  const auto* in = static_cast<const std::uint8_t*>(samples);
  out[0] = in[0];
  for (int x = 1; x < width; ++x) out[x] = static_cast<std::uint8_t>(in[x] - in[x - 1]);
}

// Horizontal differencing of 16-bit samples, modulo 2^16, each written little-endian.
void PredictShorts(const void* samples, int width, std::uint8_t* out) {
  const auto* in = static_cast<const std::uint16_t*>(samples);
  out[0] = static_cast<std::uint8_t>(in[0] & 0xFFu);
  out[1] = static_cast<std::uint8_t>(in[0] >> 8);
  for (int x = 1; x < width; ++x) {
    const auto difference = static_cast<std::uint16_t>(in[x] - in[x - 1]);
    out[2 * x] = static_cast<std::uint8_t>(difference & 0xFFu);
    out[2 * x + 1] = static_cast<std::uint8_t>(difference >> 8);
  }
}

namespace {

// The floating-point predictor's planes, the most significant bytes first, each byte less the one
// before it: for samples [from, to) of the row, with the last byte each plane's previous sample gave
// (the preceding plane's last for the first sample of a plane) in `previous`.
void PredictFloatsPlainly(const std::uint8_t* in, std::size_t n, std::size_t from, std::size_t to,
                          std::uint8_t (&previous)[4], std::uint8_t* out) {
  for (std::size_t x = from; x < to; ++x) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, in + 4 * x, sizeof bits);
    for (std::size_t plane = 0; plane < 4; ++plane) {
      const auto byte = static_cast<std::uint8_t>(bits >> (8 * (3 - plane)));
      out[plane * n + x] = static_cast<std::uint8_t>(byte - previous[plane]);
      previous[plane] = byte;
    }
  }
}

}  // namespace

// The floating-point predictor: the row's bytes rearranged into planes, the most significant byte of
// every sample first, then the least significant ones; then each byte of the row less the one before it,
// modulo 256, across the planes' joins as well. Each plane's first byte follows the last of the plane
// before it, so every plane can be worked on from its start: 16 samples at a time, their bytes sorted into
// planes by three rounds of interleaving (as the vector units of every x86-64 processor can), the bytes
// before them taken by shifting in the last byte of the 16 before.
void PredictFloats(const void* samples, int width, std::uint8_t* out) {
  const auto* in = static_cast<const std::uint8_t*>(samples);
  const auto n = static_cast<std::size_t>(width);
  std::uint32_t last = 0;
  std::memcpy(&last, in + 4 * (n - 1), sizeof last);
  std::uint8_t previous[4] = {0, static_cast<std::uint8_t>(last >> 24), static_cast<std::uint8_t>(last >> 16),
                              static_cast<std::uint8_t>(last >> 8)};
  std::size_t x = 0;
#if defined(__SSE2__)
  __m128i before[4];
  for (int plane = 0; plane < 4; ++plane) before[plane] = _mm_slli_si128(_mm_cvtsi32_si128(previous[plane]), 15);
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 48));
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    const __m128i t2 = _mm_unpacklo_epi8(c, d), t3 = _mm_unpackhi_epi8(c, d);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
    const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
    const __m128i v2 = _mm_unpacklo_epi8(u2, u3), v3 = _mm_unpackhi_epi8(u2, u3);
    // Byte 3 of the 16 samples (the most significant, on this little-endian machine) first.
    const __m128i planes[4] = {_mm_unpackhi_epi64(v1, v3), _mm_unpacklo_epi64(v1, v3), _mm_unpackhi_epi64(v0, v2),
                               _mm_unpacklo_epi64(v0, v2)};
    for (int plane = 0; plane < 4; ++plane) {
      const __m128i shifted = _mm_or_si128(_mm_slli_si128(planes[plane], 1), _mm_srli_si128(before[plane], 15));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(plane) * n + x),
                       _mm_sub_epi8(planes[plane], shifted));
      before[plane] = planes[plane];
    }
  }
  if (x > 0) {
    for (int plane = 0; plane < 4; ++plane)
      previous[plane] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(before[plane], 15)));
  }
#endif
  PredictFloatsPlainly(in, n, x, n, previous, out);
}

}  // namespace tiff_predictors
