// The fixed PNG row filters, undone as a PNG reader undoes them: every type, for pixels of 1, 2 and 3
// bytes, gives back the row it was given.
#include "picture/png/png_filters.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace png_stream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The reader's side: the raw row from the filtered one (type byte first) and the raw row above.
Bytes Unfilter(const Bytes& filtered, const Bytes& prev, int bpp) {
  const std::size_t n = prev.size();
  Bytes cur(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
    const int b = prev[i];
    const int c = i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
    int predictor = 0;
    switch (static_cast<FilterType>(filtered[0])) {
      case FilterType::None: break;
      case FilterType::Sub: predictor = a; break;
      case FilterType::Up: predictor = b; break;
      case FilterType::Average: predictor = (a + b) / 2; break;
      case FilterType::Paeth: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
    }
    cur[i] = static_cast<std::uint8_t>(filtered[i + 1] + predictor);
  }
  return cur;
}

TEST(PngFiltersTest, EveryFixedFilterIsUndoneByTheReadersRule) {
  std::uint32_t state = 7;
  const auto next = [&state] { return static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24); };
  for (const int bpp : {1, 2, 3}) {
    for (const std::size_t n : {std::size_t{6}, std::size_t{96}, std::size_t{3006}}) {
      Bytes prev(n), cur(n);
      for (auto& b : prev) b = next();
      for (auto& b : cur) b = next();
      for (int t = 0; t < kFilterTypes; ++t) {
        SCOPED_TRACE(::testing::Message() << "bpp " << bpp << ", " << n << " bytes, type " << t);
        Bytes filtered(n + 1);
        FixedFor(static_cast<FilterType>(t), bpp)(cur.data(), prev.data(), n, filtered.data());
        EXPECT_EQ(filtered[0], t);
        EXPECT_EQ(Unfilter(filtered, prev, bpp), cur);
      }
    }
  }
}

}  // namespace
}  // namespace png_stream
