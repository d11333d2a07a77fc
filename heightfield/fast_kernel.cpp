// The vector kernel of the fast path, compiled once per SIMD target and chosen at run time.
//
// Every operation here is one the error bound in fast_render.cpp accounts for, in this order; change one
// and the bound must be derived again. Fused multiply-adds (on targets that have them) round once where
// the bound counts two roundings, so the bound covers both.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "heightfield/fast_kernel.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "heightfield/fast_render.h"
#include "hwy/contrib/math/math-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void EvaluateBlockForTarget(const Scene& scene, int x0, int columns, int height, std::uint8_t* pixels,
                            std::size_t stride, std::uint64_t* undecided) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> d32;
  const hn::Rebind<std::uint8_t, decltype(d)> d8;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto one = hn::Set(d, 1.0);

  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
    std::uint64_t rowUndecided = 0;
    for (int j = 0; j < columns; j += lanes) {
      const auto x = hn::Iota(d, static_cast<double>(x0 + j));
      auto outside = hn::Lt(one, hn::Zero(d));  // no lane
      auto sum = hn::Zero(d);
      for (const Wave& wave : scene.waves) {
        // d² from integers below 2^25: exact in double.
        const auto dx = hn::Sub(hn::Set(d, wave.centreX), x);
        const double dy = wave.centreY - static_cast<double>(y);
        const auto d2 = hn::MulAdd(dx, dx, hn::Set(d, dy * dy));
        const auto beyond = hn::Gt(d2, hn::Set(d, wave.squaredDistanceLimit));
        outside = hn::Or(outside, beyond);
        const auto r = hn::Sqrt(d2);

        // θ = k·r − 2π·φ, then θ − m·2π with m the nearest integer to θ / 2π. m·kTwoPiPart1 is exact and a
        // multiple of 2^-25, no finer than θ's last place while |θ| < 2^27, and the difference is no larger
        // than |θ|: the first step is exact. m·kTwoPiPart2 is exact too, so the reduced t carries the
        // rounding of θ and a few units of 2^-53 more, and lies within [−π, π] up to rounding, far inside
        // Cos's accurate range.
        const auto theta = hn::MulAdd(r, hn::Set(d, wave.kHigh),
                                      hn::MulSub(r, hn::Set(d, wave.kLow), hn::Set(d, wave.shift)));
        const auto m = hn::Round(hn::Mul(theta, hn::Set(d, kInverseTwoPi)));
        auto t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart1), theta);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart2), t);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart3), t);
        // A pixel beyond the limit goes to the reference; its θ may be far outside Cos's range, so the
        // cosine is not asked for it at all.
        t = hn::IfThenZeroElse(beyond, t);

        // One cosine a wave; the multiples by Chebyshev's recurrences: cos 2θ = 2c² − 1,
        // cos 3θ = c·(2·cos 2θ − 1), cos 4θ = 2·cos² 2θ − 1.
        const auto c = hn::Cos(d, t);
        const auto c2 = hn::MulSub(hn::Add(c, c), c, one);
        const auto c3 = hn::Mul(c, hn::Sub(hn::Add(c2, c2), one));
        const auto c4 = hn::MulSub(hn::Add(c2, c2), c2, one);
        auto h = hn::Mul(hn::Set(d, wave.coefficient[0]), c);
        h = hn::MulAdd(hn::Set(d, wave.coefficient[1]), c2, h);
        h = hn::MulAdd(hn::Set(d, wave.coefficient[2]), c3, h);
        h = hn::MulAdd(hn::Set(d, wave.coefficient[3]), c4, h);

        // Attenuation (1 + r/λ)^(−1/2). Pixels where the base may be near 0 or negative are outside.
        const auto base = hn::MulAdd(r, hn::Set(d, wave.inverseWaveLength), one);
        sum = hn::Add(sum, hn::Div(h, hn::Sqrt(base)));
      }
      const auto v = hn::Mul(sum, hn::Set(d, scene.scale));

      // The edges of the gray levels are the integers n with 1 ≤ |n| ≤ 128 (0 lies inside level 0's
      // interval (−1, 1), and nothing changes beyond ±128). |v| − n is exact near n (Sterbenz) and
      // otherwise far larger than the bound; a NaN distance leaves the pixel undecided.
      const auto magnitude = hn::Abs(v);
      const auto edge = hn::Min(hn::Max(hn::Round(magnitude), one), hn::Set(d, 128.0));
      const auto distance = hn::Abs(hn::Sub(magnitude, edge));
      const auto open = hn::Or(outside, hn::Not(hn::Gt(distance, hn::Set(d, scene.bound))));

      // Truncation toward zero inside (−128, 128), ±128 outside; level −128 is black.
      const auto level = hn::Trunc(hn::Min(hn::Max(v, hn::Set(d, -128.0)), hn::Set(d, 128.0)));
      auto gray = hn::Max(hn::Add(level, hn::Set(d, 127.0)), hn::Zero(d));
      gray = hn::IfThenElse(open, hn::Set(d, 127.0), gray);  // no NaN reaches the conversion
      const auto gray8 = hn::DemoteTo(d8, hn::DemoteTo(d32, gray));

      std::uint8_t bits[8] = {};
      hn::StoreMaskBits(d, open, bits);
      std::uint64_t laneBits = 0;
      std::memcpy(&laneBits, bits, sizeof(bits));
      const int count = columns - j < lanes ? columns - j : lanes;
      if (count == lanes) {
        hn::StoreU(gray8, d8, row + j);
      } else {
        HWY_ALIGN std::uint8_t grays[hn::MaxLanes(d8)];
        hn::Store(gray8, d8, grays);
        std::memcpy(row + j, grays, static_cast<std::size_t>(count));
        laneBits &= (std::uint64_t{1} << count) - 1;
      }
      rowUndecided |= laneBits << j;
    }
    undecided[y] = rowUndecided;
  }
}

void VectorCosineForTarget(const double* arguments, double* cosines, std::size_t count) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) hn::StoreU(hn::Cos(d, hn::LoadU(d, arguments + i)), d, cosines + i);
  for (; i < count; ++i) {
    double lane[HWY_MAX_BYTES / sizeof(double)];
    hn::StoreU(hn::Cos(d, hn::Set(d, arguments[i])), d, lane);
    cosines[i] = lane[0];
  }
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace heightfield::fast {

HWY_EXPORT(EvaluateBlockForTarget);
HWY_EXPORT(VectorCosineForTarget);

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* pixels,
                   std::size_t stride, std::uint64_t* undecided) {
  HWY_DYNAMIC_DISPATCH(EvaluateBlockForTarget)(scene, x0, columns, height, pixels, stride, undecided);
}

void VectorCosine(const double* arguments, double* cosines, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorCosineForTarget)(arguments, cosines, count);
}

}  // namespace heightfield::fast
#endif  // HWY_ONCE
