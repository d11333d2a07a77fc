// The vector kernel of the fast path, compiled once per SIMD target and chosen at run time.
//
// Every operation here is one the error bound in fast_render.cpp accounts for, in this order; change one
// and the bound must be derived again. Fused multiply-adds (on targets that have them) round once where
// the bound counts two roundings, so the bound covers both.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "heightfield/fast/kernel.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heightfield/fast_render.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Stores the first `count` lanes of `samples` at `out`.
template <class DS, class VS>
HWY_INLINE void StoreLanes(DS ds, VS samples, hn::TFromD<DS>* out, int count) {
  if (count == static_cast<int>(hn::Lanes(ds))) {
    hn::StoreU(samples, ds, out);
    return;
  }
  HWY_ALIGN hn::TFromD<DS> lanes[hn::MaxLanes(ds)];
  hn::Store(samples, ds, lanes);
  std::memcpy(out, lanes, static_cast<std::size_t>(count) * sizeof(hn::TFromD<DS>));
}

// From v in double to the samples of one kind: stores them and returns the lanes whose sample the double
// result does not decide. A lane is decided only where no edge of the kind lies within `bound` of v (the
// scene's bound, |v_double − v_extended| < bound). Each distance to an edge is computed with one rounding
// at most; rounding is monotonic and `bound` is a double, so a computed distance above `bound` means the
// exact one is above it too. A NaN distance leaves the lane undecided.
template <class D, class V, class M>
HWY_INLINE M FinishLanes(D d, V v, M outside, double bound, std::uint8_t* out, int count) {
  const hn::Rebind<std::int32_t, D> d32;
  const hn::Rebind<std::uint8_t, D> d8;
  const auto one = hn::Set(d, 1.0);
  // The edges of the gray levels are the integers n with 1 ≤ |n| ≤ 128 (0 lies inside level 0's interval
  // (−1, 1), and nothing changes beyond ±128). |v| − n is exact near n (Sterbenz) and otherwise far larger
  // than the bound.
  const auto magnitude = hn::Abs(v);
  const auto edge = hn::Min(hn::Max(hn::Round(magnitude), one), hn::Set(d, 128.0));
  const auto distance = hn::Abs(hn::Sub(magnitude, edge));
  const auto open = hn::Or(outside, hn::Not(hn::Gt(distance, hn::Set(d, bound))));

  // Truncation toward zero inside (−128, 128), ±128 outside; level −128 is black.
  const auto level = hn::Trunc(hn::Min(hn::Max(v, hn::Set(d, -128.0)), hn::Set(d, 128.0)));
  auto gray = hn::Max(hn::Add(level, hn::Set(d, 127.0)), hn::Zero(d));
  gray = hn::IfThenElse(open, hn::Set(d, 127.0), gray);  // no NaN reaches the conversion
  StoreLanes(d8, hn::DemoteTo(d8, hn::DemoteTo(d32, gray)), out, count);
  return open;
}

template <class D, class V, class M>
HWY_INLINE M FinishLanes(D d, V v, M outside, double bound, std::uint16_t* out, int count) {
  const hn::Rebind<std::int32_t, D> d32;
  const hn::Rebind<std::uint16_t, D> d16;
  // w = 256·v is exact. Its edges are the integers k with |k| ≤ 32767; the nearest is round(w) clamped to
  // that range, and w − k is exact near k (Sterbenz, or k = 0).
  const auto w = hn::Mul(v, hn::Set(d, 256.0));
  const auto edge = hn::Min(hn::Max(hn::Round(w), hn::Set(d, -32767.0)), hn::Set(d, 32767.0));
  const auto distance = hn::Abs(hn::Sub(w, edge));
  const auto open = hn::Or(outside, hn::Not(hn::Gt(distance, hn::Set(d, 256 * bound))));

  auto level = hn::Add(hn::Floor(hn::Min(hn::Max(w, hn::Set(d, -32768.0)), hn::Set(d, 32767.0))),
                       hn::Set(d, 32768.0));
  level = hn::IfThenZeroElse(open, level);  // no NaN reaches the conversion
  StoreLanes(d16, hn::DemoteTo(d16, hn::DemoteTo(d32, level)), out, count);
  return open;
}

template <class D, class V, class M>
HWY_INLINE M FinishLanes(D d, V v, M outside, double bound, float* out, int count) {
  const hn::Rebind<float, D> df;
  const hn::Rebind<std::int32_t, D> d32;
  // Rounding to nearest is symmetric in the sign, so the magnitude |f| of the binary32 result is what
  // |v|/128 rounds to. v·2^-7 is exact unless v is a double subnormal; the test below does not rely on it.
  const auto f = hn::DemoteTo(df, hn::Mul(v, hn::Set(d, 0x1p-7)));
  const auto bits = hn::BitCast(d32, hn::Abs(f));
  // The binary32 values either side of |f|, by their bits: below +0 there is only the sign edge 0, and
  // above the largest finite value comes +∞, which for the rounding stands for 2^128 (IEEE rounds as if
  // the exponent were unbounded, so the overflow threshold is the midpoint 2^128 − 2^103).
  const auto below = hn::BitCast(df, hn::Max(hn::Sub(bits, hn::Set(d32, 1)), hn::Zero(d32)));
  const auto above = hn::BitCast(df, hn::Min(hn::Add(bits, hn::Set(d32, 1)), hn::Set(d32, 0x7F800000)));
  const auto two128 = hn::Set(d, 0x1p128);
  const auto infinity = hn::Set(d, HUGE_VAL);
  const auto magnitude = hn::PromoteTo(d, hn::Abs(f));
  const auto here = hn::Min(magnitude, two128);
  // The rounding interval of |f|, in units of v: the midpoints with its neighbours, times 128. Adjacent
  // binary32 values sum exactly in double; halving and scaling by 128 are exact. Next to a power of two
  // the lower neighbour is half as far as the upper one, and the midpoints follow. |f| = +∞ has no upper
  // edge.
  const auto lower = hn::Mul(hn::Add(here, hn::PromoteTo(d, below)), hn::Set(d, 64.0));
  auto upper = hn::Mul(hn::Add(here, hn::Min(hn::PromoteTo(d, above), two128)), hn::Set(d, 64.0));
  upper = hn::IfThenElse(hn::Eq(magnitude, infinity), infinity, upper);
  // Decided when (|v| − bound, |v| + bound) lies strictly inside that interval: every value there rounds
  // to |f|, and none is 0, so the extended v has v's sign too.
  const auto absV = hn::Abs(v);
  const auto boundV = hn::Set(d, bound);
  const auto inside = hn::And(hn::Gt(hn::Sub(absV, lower), boundV), hn::Gt(hn::Sub(upper, absV), boundV));
  StoreLanes(df, f, out, count);
  return hn::Or(outside, hn::Not(inside));
}

// Double heights need only be within the bound of the extended ones: every pixel within the kernel's
// limits is decided.
template <class D, class V, class M>
HWY_INLINE M FinishLanes(D d, V v, M outside, double /*bound*/, double* out, int count) {
  StoreLanes(d, hn::Mul(v, hn::Set(d, 0x1p-7)), out, count);
  return outside;
}

// cos t for |t| ≤ 3π/2, in place of Highway's Cos, whose reduction from any argument the kernel does not
// need: t is already reduced to [−π, π] up to rounding. Beyond π/2, cos t = −cos(π − |t|); π − |t| is
// kPiHigh − |t| (exact: π/2 < |t| ≤ 2·kPiHigh) plus kPiLow, one rounding of at most 2^-53·π/2. Then
// cos s for |s| ≤ π/2 by its Taylor polynomial of degree 20 in Horner's rule on z = s². The error, in
// units u = 2^-53: the 10 steps round at most twice each (once with fused multiply-adds), at most
// γ_20·Σ|a_k|z^k ≤ 20.01u·cosh(π/2) ≤ 50.3u; the coefficients rounded to double, u·cosh(π/2) ≤ 2.6u; z
// rounded, u·s²·|sin s|/(2|s|) ≤ 0.8u; the terms left out, (π/2)^22/22! < 0.2u; the folding, 1.6u: in
// all at most 55.5u, taken as 64u in the bound (fast_render.cpp) and checked by the test suite.
template <class D, class V>
HWY_INLINE V ReducedCosine(D d, V t) {
  constexpr double kPiHigh = 0x1.921fb54442d18p+1;
  constexpr double kPiLow = 0x1.1a62633145c07p-53;
  constexpr double kTaylor[11] = {0x1.0000000000000p+0,  -0x1.0000000000000p-1, 0x1.5555555555555p-5,
                                  -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16, -0x1.27e4fb7789f5cp-22,
                                  0x1.1eed8eff8d898p-29,  -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45,
                                  -0x1.6827863b97d97p-53, 0x1.e542ba4020225p-62};
  const auto magnitude = hn::Abs(t);
  const auto folded = hn::Gt(magnitude, hn::Set(d, kPiHigh / 2));
  const auto s = hn::IfThenElse(folded, hn::Add(hn::Sub(hn::Set(d, kPiHigh), magnitude), hn::Set(d, kPiLow)),
                                magnitude);
  const auto z = hn::Mul(s, s);
  auto p = hn::Set(d, kTaylor[10]);
  // Unrolled, so that the coefficients are constants rather than a table copied for every call.
#pragma GCC unroll 10
  for (int k = 9; k >= 0; --k) p = hn::MulAdd(p, z, hn::Set(d, kTaylor[k]));
  return hn::IfThenElse(folded, hn::Neg(p), p);
}

// sin t for |t| ≤ 3π/2, for the loop kernel, folded as ReducedCosine folds: beyond π/2, sin |t| =
// sin(π − |t|), and sin t = −sin |t| for negative t. Then sin s = s·q(s²) for |s| ≤ π/2 with q the Taylor polynomial of
// sin s / s of degree 20 in s, Horner's rule in z = s². The error, in units u = 2^-53: the 10 steps at
// most γ_20·Σ|a_k|z^k·|s| ≤ 20.01u·sinh(π/2) ≤ 46.1u, the product with s u, the coefficients rounded
// u·sinh(π/2) ≤ 2.4u, z rounded ≤ 0.8u, the terms left out (π/2)^23/23! < 0.1u, the folding 1.6u: at most
// 51.1u, taken as 64u in the bound (fast_render.cpp) and checked by the test suite.
template <class D, class V>
HWY_INLINE V ReducedSine(D d, V t) {
  constexpr double kPiHigh = 0x1.921fb54442d18p+1;
  constexpr double kPiLow = 0x1.1a62633145c07p-53;
  constexpr double kTaylor[11] = {0x1.0000000000000p+0,  -0x1.5555555555555p-3, 0x1.1111111111111p-7,
                                  -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19, -0x1.ae64567f544e4p-26,
                                  0x1.6124613a86d09p-33,  -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49,
                                  -0x1.2f49b46814157p-57, 0x1.71b8ef6dcf572p-66};
  const auto magnitude = hn::Abs(t);
  const auto folded = hn::Gt(magnitude, hn::Set(d, kPiHigh / 2));
  const auto s = hn::IfThenElse(folded, hn::Add(hn::Sub(hn::Set(d, kPiHigh), magnitude), hn::Set(d, kPiLow)),
                                magnitude);
  const auto z = hn::Mul(s, s);
  auto p = hn::Set(d, kTaylor[10]);
#pragma GCC unroll 10
  for (int k = 9; k >= 0; --k) p = hn::MulAdd(p, z, hn::Set(d, kTaylor[k]));
  // sin |t| = sin s, whatever the sign of s (negative beyond π); sin t has t's sign on top of it.
  const auto sine = hn::Mul(p, s);
  return hn::IfThenElse(hn::Lt(t, hn::Zero(d)), hn::Neg(sine), sine);
}

// cos θ for the kernel of gray and 16-bit levels (|θ| ≤ kMaxTheta), where the bound (fast_render.cpp)
// affords some 2^-32: fewer operations than ReducedCosine, and θ taken whole. θ is reduced by a multiple m
// of π, cos θ = (−1)^m·cos(θ − mπ). m is the nearest integer to θ·(1/π), found by adding 1.5·2^52 in the
// same fused operation (from 2^52 on, doubles are the integers; |m| < 2^25); its parity is the lowest bit
// of that sum, since 1.5·2^52 is even. π = kPiPart1 + kPiPart2 + 0x1.a62633145c06ep-57 (the halves of
// 2π's parts): θ − m·kPiPart1 is exact as the still kernel's first step is (m·kPiPart1 a multiple of 2^-26,
// θ's last place no coarser while |θ| < 2^27), m·kPiPart2 is exact (25 bits by 25), the difference rounds
// by at most u·(π/2 + 1) (u = 2^-53), and the third part, left out, is at most 0.11u·|m| ≤ 0.04u·|θ| + 0.11u.
// Then |s| ≤ π/2 + 2^-26 and cos s = p(s²) with p of degree 5 near-minimax on z ∈ [0, (π/2 + 2^-20)²]
// (Chebyshev fit): |p(z) − cos √z| ≤ 2.2085·10^-10 at 2^24 + 1 evenly spaced z, checked in quad precision,
// and |p'' − (cos √z)''| ≤ 0.22 adds at most 10^-15 between them: within 2^-32. The rounding of z = s²
// moves it by at most u·z/2 ≤ 1.3u, Horner's rule by γ_10·cosh(π/2 + 2^-20) ≤ 25.2u: in all, against the
// cosine of the exact θ given, at most 2^-32 + 28.5u + 0.04u·|θ|; the bound takes 2^-32 + 30u + u·|θ|/16,
// checked by the test suite.
template <class D, class V>
HWY_INLINE V LevelCosine(D d, V theta) {
  const hn::RebindToUnsigned<D> du;
  constexpr double kPiPart1 = kTwoPiPart1 / 2;
  constexpr double kPiPart2 = kTwoPiPart2 / 2;
  constexpr double kInversePi = 2 * kInverseTwoPi;
  constexpr double kRounder = 0x1.8p52;
  constexpr double kFit[6] = {0x1.fffffffe1a59ep-1,   -0x1.ffffff9143afcp-2, 0x1.555544f478856p-5,
                              -0x1.6c1335488a869p-10, 0x1.9f67dc61bacb1p-16, -0x1.17b77f4605297p-22};
  const auto rounded = hn::MulAdd(theta, hn::Set(d, kInversePi), hn::Set(d, kRounder));
  const auto m = hn::Sub(rounded, hn::Set(d, kRounder));
  auto s = hn::NegMulAdd(m, hn::Set(d, kPiPart1), theta);
  s = hn::NegMulAdd(m, hn::Set(d, kPiPart2), s);
  const auto z = hn::Mul(s, s);
  auto p = hn::Set(d, kFit[5]);
#pragma GCC unroll 5
  for (int k = 4; k >= 0; --k) p = hn::MulAdd(p, z, hn::Set(d, kFit[k]));
  const auto sign = hn::BitCast(d, hn::ShiftLeft<63>(hn::BitCast(du, rounded)));
  return hn::Xor(p, sign);
}

// 1/√b for the kernel of gray and 16-bit levels, b ≥ 1/16 finite, within 2^-27 relative. With AVX-512, the
// estimate y0 = (1 + ε)/√b, |ε| < 2^-14 (the documented bound of VRSQRT14PD) and one Newton step,
// y1 = y0 + (y0/2)·(1 − b·y0²), which in exact arithmetic is (1 − 3ε²/2 − ε³/2)/√b: at most 1.5·2^-28 +
// 2^-43. b·y0 rounds by u·b·y0 ≈ u/√b, which moves 1 − b·y0² by about u and y1 by u/2 relative; the
// multiply-adds round by u·2^-13 and u·y1: within 1.5·2^-28 + 2^-43 + 2u < 2^-27. Elsewhere a square root and
// a division, within 2u. The bound (fast_render.cpp) takes 2^-27 on top of the still kernel's factor
// error, checked by the test suite.
template <class D, class V>
HWY_INLINE V EstimatedInverseSqrt(D d, V b) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  const V y0{_mm512_rsqrt14_pd(b.raw)};
  const auto e = hn::NegMulAdd(hn::Mul(b, y0), y0, hn::Set(d, 1.0));
  return hn::MulAdd(hn::Mul(y0, hn::Set(d, 0.5)), e, y0);
#else
  return hn::Div(hn::Set(d, 1.0), hn::Sqrt(b));
#endif
}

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
  M outsides[kBlockVectors];
  V columnsOf[kBlockVectors];  // the columns of each vector, the same on every row
  // On a tile, each wave's centre for each lane: the image nearest to the lane's column, so that
  // centre − column is the offset the reference takes (TileOffset), the same on every row.
  V tileCentres[kWaveCount][kBlockVectors];
  const double side = static_cast<double>(scene.side);
  const auto sideV = hn::Set(d, side);
  const auto sideSquaredV = hn::Set(d, side * side);
  const auto inverseSideSquaredV = hn::Set(d, side > 0 ? 1 / (side * side) : 0.0);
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
      outsides[k] = hn::Lt(one, hn::Zero(d));  // no lane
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
      for (int k = 0; k < vectors; ++k) {
        // d² from integers below 2^25: exact in double.
        const auto dx = hn::Sub(scene.tile ? tileCentres[w][k] : centreX, columnsOf[k]);
        const auto d2 = hn::MulAdd(dx, dx, dy2);
        // On a tile a wave reaches only within S/2 of its centre's nearest image: a vector wholly beyond
        // adds exactly nothing, as the reference adds +0, and costs no more than this test.
        if (scene.tile && hn::AllFalse(d, hn::Lt(hn::Mul(d2, hn::Set(d, 4.0)), sideSquaredV))) continue;
        const auto beyond = hn::Gt(d2, limit);
        outsides[k] = hn::Or(outsides[k], beyond);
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
          const auto faded = hn::Div(hn::Mul(h, hn::Mul(oneLess, oneLess)), hn::Sqrt(base));
          sums[k] = hn::Add(sums[k], hn::IfThenElseZero(hn::Lt(fourD2, sideSquaredV), faded));
        } else {
          sums[k] = hn::Add(sums[k], hn::Div(h, hn::Sqrt(base)));
        }
      }
    }

    std::uint64_t rowUndecided = 0;
    for (int k = 0; k < vectors; ++k) {
      const int j = k * lanes;
      const auto v = hn::Mul(sums[k], hn::Set(d, scene.scale));
      const int count = columns - j < lanes ? columns - j : lanes;
      const auto open = FinishLanes(d, v, outsides[k], kLevels ? scene.levelBound : scene.bound, row + j, count);
      std::uint8_t bits[8] = {};
      hn::StoreMaskBits(d, open, bits);
      std::uint64_t laneBits = 0;
      std::memcpy(&laneBits, bits, sizeof(bits));
      if (count < lanes) laneBits &= (std::uint64_t{1} << count) - 1;
      rowUndecided |= laneBits << j;
    }
    undecided[y] = rowUndecided;
  }
}

// The kernel for several frames of one loop at once (scenes[f] for frame f; they differ only in the
// waves' phase shifts and the bounds). What does not depend on the frame is computed once a pixel and
// wave: d², r, k·r reduced, its cosine and sine, and the attenuation 1/√(1 + r/λ) (times the fade on a
// tile). Each frame then takes cos(θ − shift) = cos θ·cos shift + sin θ·sin shift, the wave's polynomial
// in it, and adds its height: a few multiply-adds in place of two square roots, a division and a cosine.
// Every operation here is one the loop terms of the bound (fast_render.cpp) account for.
template <class Sample>
void EvaluateLoopBlockOf(const Scene* scenes, int frames, int x0, int columns, int height, Sample* const* samples,
                         std::size_t stride, std::uint64_t* undecided) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto one = hn::Set(d, 1.0);
  const auto zero = hn::Zero(d);
  const Scene& scene = scenes[0];  // the geometry every frame shares
  const int vectors = (columns + lanes - 1) / lanes;
  using V = decltype(hn::Zero(d));
  V columnsOf[kBlockVectors];
  V tileCentres[kWaveCount][kBlockVectors];
  const double side = static_cast<double>(scene.side);
  const auto sideV = hn::Set(d, side);
  const auto sideSquaredV = hn::Set(d, side * side);
  const auto inverseSideSquaredV = hn::Set(d, side > 0 ? 1 / (side * side) : 0.0);
  for (int k = 0; k < vectors; ++k) columnsOf[k] = hn::Iota(d, static_cast<double>(x0 + k * lanes));
  if (scene.tile) {
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      const auto centre = hn::Set(d, scene.waves[w].centreX);
      for (int k = 0; k < vectors; ++k) {
        auto dx = hn::Sub(centre, columnsOf[k]);
        dx = hn::Add(dx, hn::IfThenElseZero(hn::Lt(dx, zero), sideV));
        dx = hn::Sub(dx, hn::IfThenElseZero(hn::Gt(hn::Add(dx, dx), sideV), sideV));
        tileCentres[w][k] = hn::Add(columnsOf[k], dx);
      }
    }
  }
  // Each frame's phase, per wave, and the wave's polynomial: the same on every row.
  double cosShift[kMaxLoopFrames][kWaveCount];
  double sinShift[kMaxLoopFrames][kWaveCount];
  for (int f = 0; f < frames; ++f)
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      cosShift[f][w] = scenes[f].waves[w].cosShift;
      sinShift[f][w] = scenes[f].waves[w].sinShift;
    }
  std::uint64_t rowUndecided[kMaxLoopFrames];
  for (int y = 0; y < height; ++y) {
    double dy2[kWaveCount];
    for (std::size_t w = 0; w < kWaveCount; ++w) {
      double dy = scene.waves[w].centreY - static_cast<double>(y);
      if (scene.tile) dy = TileOffset(dy, side);
      dy2[w] = dy * dy;
    }
    for (int f = 0; f < frames; ++f) rowUndecided[f] = 0;
    for (int k = 0; k < vectors; ++k) {
      // What every frame shares, wave by wave: cos and sin of k·r reduced, and the attenuation.
      V c0[kWaveCount], s0[kWaveCount], attenuation[kWaveCount];
      auto outside = hn::Lt(one, zero);  // no lane
      for (std::size_t w = 0; w < kWaveCount; ++w) {
        const Wave& wave = scene.waves[w];
        const auto dx = hn::Sub(scene.tile ? tileCentres[w][k] : hn::Set(d, wave.centreX), columnsOf[k]);
        const auto d2 = hn::MulAdd(dx, dx, hn::Set(d, dy2[w]));
        const auto fourD2 = hn::Mul(d2, hn::Set(d, 4.0));
        const auto reaches = hn::Lt(fourD2, sideSquaredV);
        if (scene.tile && hn::AllFalse(d, reaches)) {
          // Beyond the wave's reach on a tile: it adds exactly nothing (h·0 + sum = sum, h finite).
          c0[w] = s0[w] = attenuation[w] = zero;
          continue;
        }
        const auto beyond = hn::Gt(d2, hn::Set(d, wave.squaredDistanceLimit));
        outside = hn::Or(outside, beyond);
        const auto r = hn::Sqrt(d2);
        // k·r as the still kernel forms θ with a shift of 0, reduced the same way.
        const auto theta = hn::MulAdd(r, hn::Set(d, wave.kHigh), hn::Mul(r, hn::Set(d, wave.kLow)));
        const auto m = hn::Round(hn::Mul(theta, hn::Set(d, kInverseTwoPi)));
        auto t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart1), theta);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart2), t);
        t = hn::NegMulAdd(m, hn::Set(d, kTwoPiPart3), t);
        t = hn::IfThenZeroElse(beyond, t);
        c0[w] = ReducedCosine(d, t);
        s0[w] = ReducedSine(d, t);
        auto factor = hn::Div(one, hn::Sqrt(hn::MulAdd(r, hn::Set(d, wave.inverseWaveLength), one)));
        if (scene.tile) {
          const auto oneLess = hn::NegMulAdd(fourD2, inverseSideSquaredV, one);
          factor = hn::IfThenElseZero(reaches, hn::Mul(factor, hn::Mul(oneLess, oneLess)));
        }
        attenuation[w] = factor;
      }
      const int j = k * lanes;
      const int count = columns - j < lanes ? columns - j : lanes;
      for (int f = 0; f < frames; ++f) {
        auto sum = zero;
        for (std::size_t w = 0; w < kWaveCount; ++w) {
          const Wave& wave = scene.waves[w];
          const auto c = hn::MulAdd(c0[w], hn::Set(d, cosShift[f][w]), hn::Mul(s0[w], hn::Set(d, sinShift[f][w])));
          const auto h = hn::MulAdd(
              hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::Set(d, wave.power[4]), c, hn::Set(d, wave.power[3])), c,
                                    hn::Set(d, wave.power[2])),
                         c, hn::Set(d, wave.power[1])),
              c, hn::Set(d, wave.power[0]));
          sum = hn::MulAdd(h, attenuation[w], sum);
        }
        Sample* row = samples[f] + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        const auto v = hn::Mul(sum, hn::Set(d, scenes[f].scale));
        const auto open = FinishLanes(d, v, outside, scenes[f].bound, row + j, count);
        std::uint8_t bits[8] = {};
        hn::StoreMaskBits(d, open, bits);
        std::uint64_t laneBits = 0;
        std::memcpy(&laneBits, bits, sizeof(bits));
        if (count < lanes) laneBits &= (std::uint64_t{1} << count) - 1;
        rowUndecided[f] |= laneBits << j;
      }
    }
    for (int f = 0; f < frames; ++f)
      undecided[static_cast<std::size_t>(f) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)] =
          rowUndecided[f];
  }
}

void EvaluateGrayLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                           std::uint8_t* const* samples, std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void Evaluate16LoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                         std::uint16_t* const* samples, std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void EvaluateFloatLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, float* const* samples,
                            std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void EvaluateDoubleLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                             double* const* samples, std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}

// `function` of each argument, a vector at a time and the rest lane by lane: for the tests of the kernel's
// own functions against the accuracy its bounds assume.
template <class Function>
void Elementwise(const double* arguments, double* results, std::size_t count, Function function) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) hn::StoreU(function(d, hn::LoadU(d, arguments + i)), d, results + i);
  for (; i < count; ++i) {
    HWY_ALIGN double lane[HWY_MAX_BYTES / sizeof(double)];
    hn::Store(function(d, hn::Set(d, arguments[i])), d, lane);
    results[i] = lane[0];
  }
}

void VectorSineForTarget(const double* arguments, double* sines, std::size_t count) {
  Elementwise(arguments, sines, count, [](auto d, auto v) { return ReducedSine(d, v); });
}

void EvaluateGrayBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}
void Evaluate16Block(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}
void EvaluatePreciseGrayBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                              std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf<std::uint8_t, false>(scene, x0, columns, height, samples, stride, undecided, at);
}
void EvaluatePrecise16Block(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                            std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf<std::uint16_t, false>(scene, x0, columns, height, samples, stride, undecided, at);
}
void EvaluateFloatBlock(const Scene& scene, int x0, int columns, int height, float* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}
void EvaluateDoubleBlock(const Scene& scene, int x0, int columns, int height, double* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}

void VectorLevelCosineForTarget(const double* arguments, double* cosines, std::size_t count) {
  Elementwise(arguments, cosines, count, [](auto d, auto v) { return LevelCosine(d, v); });
}

void VectorInverseSqrtEstimateForTarget(const double* arguments, double* results, std::size_t count) {
  Elementwise(arguments, results, count, [](auto d, auto v) { return EstimatedInverseSqrt(d, v); });
}

void VectorCosineForTarget(const double* arguments, double* cosines, std::size_t count) {
  Elementwise(arguments, cosines, count, [](auto d, auto v) { return ReducedCosine(d, v); });
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace heightfield::fast {

HWY_EXPORT(EvaluateGrayBlock);
HWY_EXPORT(Evaluate16Block);
HWY_EXPORT(EvaluatePreciseGrayBlock);
HWY_EXPORT(EvaluatePrecise16Block);
HWY_EXPORT(EvaluateFloatBlock);
HWY_EXPORT(EvaluateDoubleBlock);
HWY_EXPORT(VectorCosineForTarget);
HWY_EXPORT(VectorLevelCosineForTarget);
HWY_EXPORT(VectorInverseSqrtEstimateForTarget);
HWY_EXPORT(VectorSineForTarget);
HWY_EXPORT(EvaluateGrayLoopBlock);
HWY_EXPORT(Evaluate16LoopBlock);
HWY_EXPORT(EvaluateFloatLoopBlock);
HWY_EXPORT(EvaluateDoubleLoopBlock);

void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, std::uint8_t* const* samples,
                       std::size_t stride, std::uint64_t* undecided) {
  HWY_DYNAMIC_DISPATCH(EvaluateGrayLoopBlock)(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                       std::uint16_t* const* samples, std::size_t stride, std::uint64_t* undecided) {
  HWY_DYNAMIC_DISPATCH(Evaluate16LoopBlock)(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, float* const* samples,
                       std::size_t stride, std::uint64_t* undecided) {
  HWY_DYNAMIC_DISPATCH(EvaluateFloatLoopBlock)(scenes, frames, x0, columns, height, samples, stride, undecided);
}
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, double* const* samples,
                       std::size_t stride, std::uint64_t* undecided) {
  HWY_DYNAMIC_DISPATCH(EvaluateDoubleLoopBlock)(scenes, frames, x0, columns, height, samples, stride, undecided);
}

void VectorSine(const double* arguments, double* sines, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorSineForTarget)(arguments, sines, count);
}

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                   std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(EvaluateGrayBlock)(scene, x0, columns, height, samples, stride, undecided, at);
}

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                   std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(Evaluate16Block)(scene, x0, columns, height, samples, stride, undecided, at);
}

void EvaluatePreciseBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                          std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(EvaluatePreciseGrayBlock)(scene, x0, columns, height, samples, stride, undecided, at);
}

void EvaluatePreciseBlock(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                          std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(EvaluatePrecise16Block)(scene, x0, columns, height, samples, stride, undecided, at);
}

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, float* samples,
                   std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(EvaluateFloatBlock)(scene, x0, columns, height, samples, stride, undecided, at);
}

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, double* samples,
                   std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  HWY_DYNAMIC_DISPATCH(EvaluateDoubleBlock)(scene, x0, columns, height, samples, stride, undecided, at);
}

void VectorCosine(const double* arguments, double* cosines, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorCosineForTarget)(arguments, cosines, count);
}

void VectorLevelCosine(const double* arguments, double* cosines, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorLevelCosineForTarget)(arguments, cosines, count);
}

void VectorInverseSqrtEstimate(const double* arguments, double* results, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorInverseSqrtEstimateForTarget)(arguments, results, count);
}

}  // namespace heightfield::fast
#endif  // HWY_ONCE
