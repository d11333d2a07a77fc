#include "picture/png/png_filters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace png_stream {
namespace {

// Each takes the raw row `cur`, the raw row above `prev` (zeros above the first row) and writes the
// filtered bytes, without the filter-type byte. `bpp` is the bytes a pixel, the distance to the left
// neighbour.

template <int bpp>
void FilterSub(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = cur[i];
  for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
}

inline void FilterUp(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
}

template <int bpp>
void FilterAverage(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(cur[i] - ((unsigned{cur[i - bpp]} + unsigned{prev[i]}) >> 1));
}

template <int bpp>
[[gnu::always_inline]] inline void PaethRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                                            std::uint8_t* out) {
  // With a = c = 0 at the left edge the predictor is the byte above.
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<std::uint8_t>(cur[i] - predictor);
  }
}

// The dearest filter, and a loop's 16-bit and normal-map frames mostly take it: compiled for AVX2 and for
// AVX-512 (the x86-64-v4 level) too, chosen when the program starts by what the processor has. The 16-bit
// four-wave loop at 1024 spent 9.4 % of its time here, 3.2 % so; the same bytes. A function a pixel width,
// as compilers clone no templates.
#define RIPPLESMITH_PAETH_CLONES __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
RIPPLESMITH_PAETH_CLONES void Paeth1(const std::uint8_t* c, const std::uint8_t* p, std::size_t n, std::uint8_t* o) {
  PaethRow<1>(c, p, n, o);
}
RIPPLESMITH_PAETH_CLONES void Paeth2(const std::uint8_t* c, const std::uint8_t* p, std::size_t n, std::uint8_t* o) {
  PaethRow<2>(c, p, n, o);
}
RIPPLESMITH_PAETH_CLONES void Paeth3(const std::uint8_t* c, const std::uint8_t* p, std::size_t n, std::uint8_t* o) {
  PaethRow<3>(c, p, n, o);
}
RIPPLESMITH_PAETH_CLONES void Paeth4(const std::uint8_t* c, const std::uint8_t* p, std::size_t n, std::uint8_t* o) {
  PaethRow<4>(c, p, n, o);
}
RIPPLESMITH_PAETH_CLONES void Paeth8(const std::uint8_t* c, const std::uint8_t* p, std::size_t n, std::uint8_t* o) {
  PaethRow<8>(c, p, n, o);
}
#undef RIPPLESMITH_PAETH_CLONES

template <int bpp>
void FilterPaeth(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  static_assert(bpp == 1 || bpp == 2 || bpp == 3 || bpp == 4 || bpp == 8);
  if constexpr (bpp == 1) Paeth1(cur, prev, n, out);
  if constexpr (bpp == 2) Paeth2(cur, prev, n, out);
  if constexpr (bpp == 3) Paeth3(cur, prev, n, out);
  if constexpr (bpp == 4) Paeth4(cur, prev, n, out);
  if constexpr (bpp == 8) Paeth8(cur, prev, n, out);
}

// The heuristic's measure of a filtered row: the sum of its bytes read as signed numbers, made positive.
std::uint64_t AbsoluteSum(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int value = bytes[i];
    sum += static_cast<std::uint64_t>(value < 128 ? value : 256 - value);
  }
  return sum;
}

// Writes the filter-type byte and the filtered row whose absolute sum is least; `scratch` holds 4 rows.
template <int bpp>
void FilterAdaptive(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                    std::uint8_t* scratch) {
  std::uint8_t* candidates[5] = {nullptr, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
  FilterSub<bpp>(cur, n, candidates[1]);
  FilterUp(cur, prev, n, candidates[2]);
  FilterAverage<bpp>(cur, prev, n, candidates[3]);
  FilterPaeth<bpp>(cur, prev, n, candidates[4]);
  int best = 0;
  std::uint64_t bestSum = AbsoluteSum(cur, n);
  for (int type = 1; type < 5; ++type) {
    const std::uint64_t sum = AbsoluteSum(candidates[type], n);
    if (sum < bestSum) {
      bestSum = sum;
      best = type;
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, best == 0 ? cur : candidates[best], n);
}

template <FilterType type, int bpp>
void FilterWith(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(type);
  if constexpr (type == FilterType::None) std::memcpy(out + 1, cur, n);
  if constexpr (type == FilterType::Sub) FilterSub<bpp>(cur, n, out + 1);
  if constexpr (type == FilterType::Up) FilterUp(cur, prev, n, out + 1);
  if constexpr (type == FilterType::Average) FilterAverage<bpp>(cur, prev, n, out + 1);
  if constexpr (type == FilterType::Paeth) FilterPaeth<bpp>(cur, prev, n, out + 1);
}

template <int bpp>
FixedFilter FixedOfWidth(FilterType type) {
  switch (type) {
    case FilterType::None: return &FilterWith<FilterType::None, bpp>;
    case FilterType::Sub: return &FilterWith<FilterType::Sub, bpp>;
    case FilterType::Up: return &FilterWith<FilterType::Up, bpp>;
    case FilterType::Average: return &FilterWith<FilterType::Average, bpp>;
    default: return &FilterWith<FilterType::Paeth, bpp>;
  }
}

}  // namespace

FixedFilter FixedFor(FilterType type, int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return FixedOfWidth<1>(type);
    case 2: return FixedOfWidth<2>(type);
    case 4: return FixedOfWidth<4>(type);
    case 8: return FixedOfWidth<8>(type);
    default: return FixedOfWidth<3>(type);
  }
}

AdaptiveFilter AdaptiveFor(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return &FilterAdaptive<1>;
    case 2: return &FilterAdaptive<2>;
    case 4: return &FilterAdaptive<4>;
    case 8: return &FilterAdaptive<8>;
    default: return &FilterAdaptive<3>;
  }
}

}  // namespace png_stream
