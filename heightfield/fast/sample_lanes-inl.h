// From v in double to the samples of each kind, with the lanes whose sample the double result does not
// decide: the edges of gray levels, 16-bit levels and float heights, each held at the scene's bound.
//
// Per-target code, included by kernel.cpp once for every SIMD target it compiles: the guard toggles with
// HWY_TARGET_TOGGLE in place of #pragma once.

#if defined(HEIGHTFIELD_FAST_SAMPLE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEIGHTFIELD_FAST_SAMPLE_LANES_INL_H_
#undef HEIGHTFIELD_FAST_SAMPLE_LANES_INL_H_
#else
#define HEIGHTFIELD_FAST_SAMPLE_LANES_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A bound for every lane: the scene's one, or each pixel's own in a vector (the rain pass).
template <class D>
HWY_INLINE hn::Vec<D> BoundLanes(D d, double bound) {
  return hn::Set(d, bound);
}
template <class D>
HWY_INLINE hn::Vec<D> BoundLanes(D /*d*/, hn::Vec<D> bound) {
  return bound;
}

// The first `count` lanes of `mask` as bits, lane i at bit i.
template <class D, class M>
HWY_INLINE std::uint64_t LaneBits(D d, M mask, int count) {
  std::uint8_t bits[8] = {};
  hn::StoreMaskBits(d, mask, bits);
  std::uint64_t laneBits = 0;
  std::memcpy(&laneBits, bits, sizeof(bits));
  return count < 64 ? laneBits & ((std::uint64_t{1} << count) - 1) : laneBits;
}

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
// scene's bound, or the lane's own in a vector, |v_double − v_extended| < bound). Each distance to an edge
// is computed with one rounding at most; rounding is monotonic and `bound` is a double, so a computed
// distance above `bound` means the exact one is above it too. A NaN distance leaves the lane undecided.
// Lanes of `zero` (none of them `outside`) are decided whatever the bound: there the extended v is a zero
// the kernel's v equals, with the same sign where the kind keeps it (float), which no wave reached.
template <class D, class V, class M, class B>
HWY_INLINE M FinishLanes(D d, V v, M outside, M zero, B bound, std::uint8_t* out, int count) {
  const hn::Rebind<std::int32_t, D> d32;
  const hn::Rebind<std::uint8_t, D> d8;
  const auto one = hn::Set(d, 1.0);
  // The edges of the gray levels are the integers n with 1 ≤ |n| ≤ 128 (0 lies inside level 0's interval
  // (−1, 1), and nothing changes beyond ±128). |v| − n is exact near n (Sterbenz) and otherwise far larger
  // than the bound.
  const auto magnitude = hn::Abs(v);
  const auto edge = hn::Min(hn::Max(hn::Round(magnitude), one), hn::Set(d, 128.0));
  const auto distance = hn::Abs(hn::Sub(magnitude, edge));
  const auto open = hn::Or(outside, hn::AndNot(zero, hn::Not(hn::Gt(distance, BoundLanes(d, bound)))));

  // Truncation toward zero inside (−128, 128), ±128 outside; level −128 is black.
  const auto level = hn::Trunc(hn::Min(hn::Max(v, hn::Set(d, -128.0)), hn::Set(d, 128.0)));
  auto gray = hn::Max(hn::Add(level, hn::Set(d, 127.0)), hn::Zero(d));
  gray = hn::IfThenElse(open, hn::Set(d, 127.0), gray);  // no NaN reaches the conversion
  StoreLanes(d8, hn::DemoteTo(d8, hn::DemoteTo(d32, gray)), out, count);
  return open;
}

template <class D, class V, class M, class B>
HWY_INLINE M FinishLanes(D d, V v, M outside, M zero, B bound, std::uint16_t* out, int count) {
  const hn::Rebind<std::int32_t, D> d32;
  const hn::Rebind<std::uint16_t, D> d16;
  // w = 256·v is exact. Its edges are the integers k with |k| ≤ 32767; the nearest is round(w) clamped to
  // that range, and w − k is exact near k (Sterbenz, or k = 0).
  const auto w = hn::Mul(v, hn::Set(d, 256.0));
  const auto edge = hn::Min(hn::Max(hn::Round(w), hn::Set(d, -32767.0)), hn::Set(d, 32767.0));
  const auto distance = hn::Abs(hn::Sub(w, edge));
  // 0 is an edge (floor(256·v) is −1 just below it), but a zero v gives 32768 whatever its sign.
  const auto edgeBound = hn::Mul(BoundLanes(d, bound), hn::Set(d, 256.0));
  const auto open = hn::Or(outside, hn::AndNot(zero, hn::Not(hn::Gt(distance, edgeBound))));

  auto level = hn::Add(hn::Floor(hn::Min(hn::Max(w, hn::Set(d, -32768.0)), hn::Set(d, 32767.0))),
                       hn::Set(d, 32768.0));
  level = hn::IfThenZeroElse(open, level);  // no NaN reaches the conversion
  StoreLanes(d16, hn::DemoteTo(d16, hn::DemoteTo(d32, level)), out, count);
  return open;
}

template <class D, class V, class M, class B>
HWY_INLINE M FinishLanes(D d, V v, M outside, M zero, B bound, float* out, int count) {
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
  const auto boundV = BoundLanes(d, bound);
  const auto inside = hn::And(hn::Gt(hn::Sub(absV, lower), boundV), hn::Gt(hn::Sub(upper, absV), boundV));
  StoreLanes(df, f, out, count);
  return hn::Or(outside, hn::Not(hn::Or(inside, zero)));
}

// Double heights need only be within the bound of the extended ones: every pixel within the kernel's
// limits is decided.
template <class D, class V, class M, class B>
HWY_INLINE M FinishLanes(D d, V v, M outside, M /*zero*/, B /*bound*/, double* out, int count) {
  StoreLanes(d, hn::Mul(v, hn::Set(d, 0x1p-7)), out, count);
  return outside;
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // HEIGHTFIELD_FAST_SAMPLE_LANES_INL_H_
