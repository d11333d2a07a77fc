// The block kernel of stills and views: a block of up to 64 columns, every wave of every pixel, in the
// full-precision form under the scene's bound or, for gray and 16-bit levels, the cheaper level form under
// its levelBound.
//
// Per-target code, included by kernel.cpp once for every SIMD target it compiles: the guard toggles with
// HWY_TARGET_TOGGLE in place of #pragma once.

#if defined(HEIGHTFIELD_FAST_BLOCK_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEIGHTFIELD_FAST_BLOCK_KERNEL_INL_H_
#undef HEIGHTFIELD_FAST_BLOCK_KERNEL_INL_H_
#else
#define HEIGHTFIELD_FAST_BLOCK_KERNEL_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heightfield/fast/approximations-inl.h"
#include "heightfield/fast/kernel.h"
#include "heightfield/fast/sample_lanes-inl.h"
#include "heightfield/fast/scene.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The offset from a pixel to the nearest image of a centre on a tile of side S, from centre − pixel in
// (−S, S) (the centre held modulo S): in (−S/2, S/2], as reference_pixel.h's TileOffset.
inline double TileOffset(double raw, double side) {
  const double t = raw < 0 ? raw + side : raw;
  return 2 * t > side ? t - side : t;
}

// The most vectors a block's row holds: 64 columns of one lane each.
constexpr int kBlockVectors = 64;

// Gray and 16-bit levels have edges no closer than 1/256 of a level: their kernel takes the cosine and the
// attenuation to about 2^-32 and 2^-27 (LevelCosine, EstimatedInverseSqrt), under the scene's levelBound,
// and decides all but a few pixels in a million all the same. Float heights need their edges resolved to a
// part in 2^24 of v, double heights as close as the kernel can: those keep the full precision and `bound`.
template <class Sample>
constexpr bool kLevelKernel = std::is_same_v<Sample, std::uint8_t> || std::is_same_v<Sample, std::uint16_t>;

template <class Sample, bool kLevels = kLevelKernel<Sample>>
void EvaluateBlockOf(const Scene& scene, int x0, int columns, int height, Sample* samples, std::size_t stride,
                     std::uint64_t* undecided, const BlockCoordinates& at) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto one = hn::Set(d, 1.0);

  // The waves are taken in the outer loop and the vectors of a row in the inner one: the vectors are
  // independent chains of long latency (square root, cosine, recurrences), and several of them in flight
  // keep the units busy where one vector at a time would wait on its own results. Each vector's sum
  // still adds the waves in their order.
  const int vectors = (columns + lanes - 1) / lanes;
  using V = decltype(hn::Zero(d));
  using M = decltype(hn::Lt(one, one));
  V sums[kBlockVectors];
  // Float heights: each lane's own bound, as a fraction of the scene's (Scene::boundFloor).
  constexpr bool kLaneBounds = std::is_same_v<Sample, float>;
  V fractions[kBlockVectors];
  M outsides[kBlockVectors];
  M reached[kBlockVectors];  // lanes some audible wave reaches
  V columnsOf[kBlockVectors];  // the columns of each vector, the same on every row
  // On a tile, each wave's centre for each lane: the image nearest to the lane's column, so that
  // centre − column is the offset the reference takes (TileOffset), the same on every row.
  V tileCentres[kWaveCount][kBlockVectors];
  const double side = static_cast<double>(scene.side);
  const auto sideV = hn::Set(d, side);
  const auto sideSquaredV = hn::Set(d, side * side);
  const auto inverseSideSquaredV = hn::Set(d, side > 0 ? 1 / (side * side) : 0.0);
  const auto none = hn::Lt(one, hn::Zero(d));
  const auto every = hn::Not(none);
  // Rain alone: every wave silent, and none of their limits within the block's reach (d² ≤ S²/2 on a
  // tile, else at most at a corner). Then every pixel is the zero sample, the same in every row, and the
  // waves need not be visited pixel by pixel.
  if (!AnyAudibleWave(scene) && at.columns == nullptr && at.rows == nullptr) {
    bool limitWithin = false;
    for (const Wave& wave : scene.waves) {
      double farthest = side * side / 2;
      if (!scene.tile) {
        farthest = 0;
        for (const double x : {static_cast<double>(x0), static_cast<double>(x0 + columns - 1)}) {
          for (const double y : {0.0, static_cast<double>(height - 1)}) {
            // Integers below 2^26: exact.
            const double dx = wave.centreX - x;
            const double dy = wave.centreY - y;
            farthest = std::max(farthest, dx * dx + dy * dy);
          }
        }
      }
      limitWithin = limitWithin || !(farthest <= wave.squaredDistanceLimit);
    }
    if (!limitWithin) {
      const auto zero = hn::Mul(hn::Zero(d), hn::Set(d, scene.scale));
      Sample* first = samples + static_cast<std::size_t>(x0);
      for (int j = 0; j < columns; j += lanes) {
        const int count = columns - j < lanes ? columns - j : lanes;
        FinishLanes(d, zero, none, every, kLevels ? scene.levelBound : scene.bound, first + j, count);
      }
      for (int y = 0; y < height; ++y) {
        if (y > 0) {
          std::memcpy(samples + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0), first,
                      static_cast<std::size_t>(columns) * sizeof(Sample));
        }
        undecided[y] = 0;
      }
      return;
    }
  }
  // Where no audible wave reaches (beyond every one's reach on a tile, or every wave silent) the reference
  // adds only +0 (Wave::silent): v is a zero with the kernel's sign, that of (+0)·scale, and its sample of
  // every kind is known without a bound (FinishLanes).
  for (int k = 0; k < vectors; ++k) {
    // The picture's own columns, or those a sampled view asks for (lanes past the last repeat it).
    if (at.columns == nullptr) {
      columnsOf[k] = hn::Iota(d, static_cast<double>(x0 + k * lanes));
    } else {
      HWY_ALIGN double lane[HWY_MAX_BYTES / sizeof(double)];
      for (int i = 0; i < lanes; ++i) lane[i] = at.columns[std::min(k * lanes + i, columns - 1)];
      columnsOf[k] = hn::Load(d, lane);
    }
  }
  if (scene.tile) {
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      const auto centre = hn::Set(d, scene.waves[w].centreX);
      for (int k = 0; k < vectors; ++k) {
        // Small integers: every step exact.
        auto dx = hn::Sub(centre, columnsOf[k]);
        dx = hn::Add(dx, hn::IfThenElseZero(hn::Lt(dx, hn::Zero(d)), sideV));
        dx = hn::Sub(dx, hn::IfThenElseZero(hn::Gt(hn::Add(dx, dx), sideV), sideV));
        tileCentres[w][k] = hn::Add(columnsOf[k], dx);
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    Sample* row = samples + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
    for (int k = 0; k < vectors; ++k) {
      sums[k] = hn::Zero(d);
      if constexpr (kLaneBounds) fractions[k] = hn::Set(d, scene.boundFloor);
      outsides[k] = none;
      reached[k] = none;
    }
    const double rowY = at.rows == nullptr ? static_cast<double>(y) : static_cast<double>(at.rows[y]);
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      const Wave& wave = scene.waves[w];
      double dy = wave.centreY - rowY;
      if (scene.tile) dy = TileOffset(dy, side);
      const auto dy2 = hn::Set(d, dy * dy);
      const auto centreX = hn::Set(d, wave.centreX);
      const auto limit = hn::Set(d, wave.squaredDistanceLimit);
      const auto kHigh = hn::Set(d, wave.kHigh);
      const auto kLow = hn::Set(d, wave.kLow);
      const auto shift = hn::Set(d, wave.shift);
      const auto inverseWaveLength = hn::Set(d, wave.inverseWaveLength);
      const auto p0 = hn::Set(d, wave.power[0]);
      const auto p1 = hn::Set(d, wave.power[1]);
      const auto p2 = hn::Set(d, wave.power[2]);
      const auto p3 = hn::Set(d, wave.power[3]);
      const auto p4 = hn::Set(d, wave.power[4]);
      const auto boundPerRadius = hn::Set(d, wave.boundPerRadius);
      const auto boundAtCentre = hn::Set(d, wave.boundAtCentre);
      const auto boundOfFade = hn::Set(d, wave.boundOfFade);
      for (int k = 0; k < vectors; ++k) {
        // d² from integers below 2^25: exact in double.
        const auto dx = hn::Sub(scene.tile ? tileCentres[w][k] : centreX, columnsOf[k]);
        const auto d2 = hn::MulAdd(dx, dx, dy2);
        // On a tile a wave reaches only within S/2 of its centre's nearest image: a vector wholly beyond
        // adds exactly nothing, as the reference adds +0, and costs no more than this test.
        const auto reaches = scene.tile ? hn::Lt(hn::Mul(d2, hn::Set(d, 4.0)), sideSquaredV) : every;
        if (scene.tile && hn::AllFalse(d, reaches)) continue;
        const auto beyond = hn::Gt(d2, limit);
        outsides[k] = hn::Or(outsides[k], beyond);
        // A silent wave adds a zero wherever it is evaluated: only its limit matters.
        if (wave.silent) continue;
        reached[k] = hn::Or(reached[k], reaches);
        const auto r = hn::Sqrt(d2);

        if constexpr (kLevels) {
          // θ = k·r − 2π·φ with k rounded to double (kLow is far below what the level bound affords); a
          // pixel beyond the limit goes to the reference and takes θ = 0 here.
          const auto theta = hn::IfThenZeroElse(beyond, hn::MulSub(r, kHigh, shift));
          const auto c = LevelCosine(d, theta);
          const auto h = hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::MulAdd(p4, c, p3), c, p2), c, p1), c, p0);
          const auto factor = EstimatedInverseSqrt(d, hn::MulAdd(r, inverseWaveLength, one));
          if (scene.tile) {
            // The fade as below.
            const auto fourD2 = hn::Mul(d2, hn::Set(d, 4.0));
            const auto oneLess = hn::NegMulAdd(fourD2, inverseSideSquaredV, one);
            const auto faded = hn::Mul(hn::Mul(h, hn::Mul(oneLess, oneLess)), factor);
            sums[k] = hn::Add(sums[k], hn::IfThenElseZero(hn::Lt(fourD2, sideSquaredV), faded));
          } else {
            sums[k] = hn::MulAdd(h, factor, sums[k]);
          }
          continue;
        }

        // θ = k·r − 2π·φ, then θ − m·2π with m the nearest integer to θ / 2π. m·kTwoPiPart1 is exact and a
        // multiple of 2^-25, no finer than θ's last place while |θ| < 2^27, and the difference is no larger
        // than |θ|: the first step is exact. m·kTwoPiPart2 is exact too, so the reduced t carries the
        // rounding of θ and a few units of 2^-53 more, and lies within [−π, π] up to rounding, well inside
        // the range of ReducedCosine.
        const auto theta = hn::MulAdd(r, kHigh, hn::MulSub(r, kLow, shift));
        const auto m = hn::Round(hn::Mul(theta, hn::Set(d, kInverseTwoPi)));
        auto t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart1), theta);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart2), t);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart3), t);
        // A pixel beyond the limit goes to the reference; its θ may be far outside the cosine's range, so
        // the cosine is not asked for it at all.
        t = hn::IfThenZeroElse(beyond, t);

        // One cosine a wave; the multiples enter through the wave's polynomial in c = cos θ (Chebyshev:
        // cos nθ = T_n(c)), four multiply-adds in place of recurrences and products.
        const auto c = ReducedCosine(d, t);
        const auto h = hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::MulAdd(p4, c, p3), c, p2), c, p1), c, p0);

        // Attenuation (1 + r/λ)^(−1/2). Pixels where the base may be near 0 or negative are outside.
        const auto base = hn::MulAdd(r, inverseWaveLength, one);
        // A square root and a division: on the machines measured, an estimate of 1/√ refined by two Newton
        // steps (six more multiply-adds) was slower than the divider it spares.
        if (scene.tile) {
          // The fade w = (1 − q)², q = 4d²/S² (4d² exact, times 1/S² rounded: two roundings of q), and
          // nothing at all from S/2 on, where the reference carries out none of the wave's operations and
          // adds +0.
          const auto fourD2 = hn::Mul(d2, hn::Set(d, 4.0));
          const auto oneLess = hn::NegMulAdd(fourD2, inverseSideSquaredV, one);
          const auto fade = hn::Mul(oneLess, oneLess);
          const auto faded = hn::Div(hn::Mul(h, fade), hn::Sqrt(base));
          const auto inside = hn::Lt(fourD2, sideSquaredV);
          sums[k] = hn::Add(sums[k], hn::IfThenElseZero(inside, faded));
          if constexpr (kLaneBounds) {
            const auto share = hn::MulAdd(hn::Add(fade, hn::Set(d, 0x1p-40)), hn::MulAdd(r, boundPerRadius, boundAtCentre),
                                          boundOfFade);
            fractions[k] = hn::MulAdd(AttenuationEstimate(d, base), hn::IfThenElseZero(inside, share), fractions[k]);
          }
        } else {
          sums[k] = hn::Add(sums[k], hn::Div(h, hn::Sqrt(base)));
          if constexpr (kLaneBounds) {
            fractions[k] =
                hn::MulAdd(AttenuationEstimate(d, base), hn::MulAdd(r, boundPerRadius, boundAtCentre), fractions[k]);
          }
        }
      }
    }

    std::uint64_t rowUndecided = 0;
    for (int k = 0; k < vectors; ++k) {
      const int j = k * lanes;
      const auto v = hn::Mul(sums[k], hn::Set(d, scene.scale));
      const int count = columns - j < lanes ? columns - j : lanes;
      const auto zero = hn::Not(hn::Or(reached[k], outsides[k]));
      if constexpr (kLaneBounds) {
        const auto fraction = hn::Min(hn::Mul(fractions[k], hn::Set(d, 1 + 0x1p-20)), one);
        const auto open =
            FinishLanes(d, v, outsides[k], zero, hn::Mul(hn::Set(d, scene.bound), fraction), row + j, count);
        rowUndecided |= LaneBits(d, open, count) << j;
      } else {
        const auto open =
            FinishLanes(d, v, outsides[k], zero, kLevels ? scene.levelBound : scene.bound, row + j, count);
        rowUndecided |= LaneBits(d, open, count) << j;
      }
    }
    undecided[y] = rowUndecided;
  }
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // HEIGHTFIELD_FAST_BLOCK_KERNEL_INL_H_
