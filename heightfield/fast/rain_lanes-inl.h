// The rain pass in vectors: a drop's heights over a range of d² (DropHeight's operations lane by lane, with
// the kernel's cosine), and the samples of a band's rows, v and each pixel's bound in vectors and the
// sample kinds' edges as the wave kernel takes them (FinishLanes).
//
// Per-target code, included by kernel.cpp once for every SIMD target it compiles: the guard toggles with
// HWY_TARGET_TOGGLE in place of #pragma once.

#if defined(HEIGHTFIELD_FAST_RAIN_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEIGHTFIELD_FAST_RAIN_LANES_INL_H_
#undef HEIGHTFIELD_FAST_RAIN_LANES_INL_H_
#else
#define HEIGHTFIELD_FAST_RAIN_LANES_INL_H_
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "heightfield/fast/approximations-inl.h"
#include "heightfield/fast/kernel.h"
#include "heightfield/fast/sample_lanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The lanes of bits (one a lane, from bit 0) as a mask.
template <class D>
HWY_INLINE hn::Mask<D> MaskOfBits(D d, std::uint64_t bits) {
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, &bits, sizeof(bytes));
  return hn::LoadMaskBits(d, bytes);
}

// DropHeight (rain_pass.cpp) for d² = first + i, i < count (first + count ≤ 2^53): the same operations in
// the same order, but for the cosine, which is the kernel's: θ = k·ρ reduced by multiples of 2π in three
// parts as the loop kernel reduces k·r (two roundings of at most u·(π + 1), the parts 2^-110 from 2π times
// |m| ≤ 1000), then ReducedCosine (within 64u): within 73u of cos θ in all, which the drops' bound takes.
// With `squares`, only the d² it lists (count of them, each in [first, first + 2^53)) are evaluated, each
// stored at d² − first; without, every d² of [first, first + count).
inline void DropTableOf(const RainScene& rain, const RainDrop& drop, std::int64_t first, const double* squares,
                        std::size_t count, std::uint8_t* state, double* height) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> d32;
  const hn::Rebind<std::uint8_t, decltype(d)> d8;
  const std::size_t lanes = hn::Lanes(d);
  const auto W = hn::Set(d, rain.packetWidth);
  const auto minusW = hn::Neg(W);
  const auto front = hn::Set(d, drop.front);
  const auto fourU = hn::Set(d, 4 * 0x1p-53);
  const auto edgeMargin = hn::Set(d, 8 * 0x1p-53 * rain.packetWidth);
  const auto one = hn::Set(d, 1.0);
  const auto two = hn::Set(d, 2.0);
  const auto k = hn::Set(d, rain.waveNumber);
  const auto fade = hn::Set(d, drop.fade);
  const auto& p = drop.power;
  HWY_ALIGN double heights[hn::MaxLanes(d)];
  HWY_ALIGN std::uint8_t states[hn::MaxLanes(d8)];
  for (std::size_t i = 0; i < count; i += lanes) {
    const std::size_t n = count - i < lanes ? count - i : lanes;
    auto d2 = hn::Iota(d, static_cast<double>(first + static_cast<std::int64_t>(i)));
    if (squares != nullptr) {
      HWY_ALIGN double listed[hn::MaxLanes(d)] = {};
      std::memcpy(listed, squares + i, n * sizeof(double));
      d2 = hn::Load(d, listed);
    }
    const auto r = hn::Sqrt(d2);
    const auto rho = hn::Sub(r, front);
    const auto m = hn::Mul(fourU, hn::Add(hn::Add(r, front), hn::Abs(rho)));
    const auto absent =
        hn::Or(hn::Gt(rho, m), hn::Le(rho, hn::Sub(hn::Sub(minusW, m), edgeMargin)));
    const auto present = hn::AndNot(
        absent, hn::And(hn::Le(rho, hn::Neg(m)), hn::Gt(rho, hn::Add(hn::Add(minusW, m), edgeMargin))));
    const auto q = hn::Div(hn::Add(hn::Mul(two, rho), W), W);
    const auto v = hn::Sub(one, hn::Mul(q, q));
    const auto ws = hn::Mul(v, v);
    const auto theta = hn::Mul(k, rho);
    const auto turns = hn::Round(hn::Mul(theta, hn::Set(d, kInverseTwoPi)));
    auto t = hn::NegMulAdd(turns, hn::Set(d, kTwoPiPart1), theta);
    t = hn::NegMulAdd(turns, hn::Set(d, kTwoPiPart2), t);
    t = hn::NegMulAdd(turns, hn::Set(d, kTwoPiPart3), t);
    // Lanes far outside the packet may hold any θ; only present lanes keep their height.
    const auto c = ReducedCosine(d, hn::IfThenElseZero(present, t));
    const auto polynomial = hn::MulAdd(
        hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::Set(d, p[4]), c, hn::Set(d, p[3])), c, hn::Set(d, p[2])), c,
                   hn::Set(d, p[1])),
        c, hn::Set(d, p[0]));
    const auto h = hn::IfThenElseZero(present, hn::Mul(hn::Mul(polynomial, ws), fade));
    // 1 absent, 2 present, 3 open (rain_pass.cpp).
    const auto code =
        hn::IfThenElse(absent, hn::Set(d, 1.0), hn::IfThenElse(present, hn::Set(d, 2.0), hn::Set(d, 3.0)));
    if (squares != nullptr) {
      hn::Store(h, d, heights);
      hn::Store(hn::DemoteTo(d8, hn::DemoteTo(d32, code)), d8, states);
      for (std::size_t lane = 0; lane < n; ++lane) {
        const auto entry = static_cast<std::size_t>(static_cast<std::int64_t>(squares[i + lane]) - first);
        height[entry] = heights[lane];
        state[entry] = states[lane];
      }
    } else if (n == lanes) {
      hn::StoreU(h, d, height + i);
      StoreLanes(d8, hn::DemoteTo(d8, hn::DemoteTo(d32, code)), state + i, static_cast<int>(n));
    } else {
      hn::Store(h, d, heights);
      hn::Store(hn::DemoteTo(d8, hn::DemoteTo(d32, code)), d8, states);
      std::memcpy(height + i, heights, n * sizeof(double));
      std::memcpy(state + i, states, n);
    }
  }
}

template <class Sample>
void DecideRainRowsOf(const RainBound& bound, RainRow* rows, std::size_t count, int columns, Sample* samples,
                      std::size_t stride) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const std::uint64_t laneBits = lanes >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lanes) - 1;
  const std::uint64_t columnBits = columns >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << columns) - 1;
  const auto none = hn::FirstN(d, 0);
  const auto zero = hn::Zero(d);
  const auto scale = hn::Set(d, bound.scale);
  const auto eight = hn::Set(d, 8.0);
  const auto dropMagnitude = hn::Set(d, bound.dropMagnitude);
  const auto wavesHeight = hn::Set(d, bound.wavesHeight);
  const auto unit = hn::Set(d, bound.unit);
  const auto absoluteScale = hn::Set(d, bound.absoluteScale);
  const auto base = hn::Set(d, bound.base);
  HWY_ALIGN Sample decided[64] = {};
  for (std::size_t i = 0; i < count; ++i) {
    // The samples' rows were written long before (the frame's background): a later row's asked for ahead.
    constexpr std::size_t kAhead = 8;
    if (i + kAhead < count) __builtin_prefetch(samples + static_cast<std::size_t>(rows[i + kAhead].y) * stride, 1);
    RainRow& row = rows[i];
    // The row's fields in registers: the stores of samples may alias anything.
    const std::uint64_t touched = row.touched & columnBits;
    const std::uint64_t rowOpen = row.open;
    double* const sums = row.sums;
    // The bound of at most n present drops with errors E (rain_pass.cpp):
    // base + |scale|'·(E + (n + 8)·(u + e)·(H + n·C)).
    const auto drops = hn::Set(d, row.drops);
    const auto roundings = hn::Mul(hn::Mul(hn::Add(drops, eight), unit), hn::MulAdd(drops, dropMagnitude, wavesHeight));
    double* const errors = row.errors;
    const double* const waves = row.waves;
    Sample* const out = samples + static_cast<std::size_t>(row.y) * stride;
    std::uint64_t undecided = 0;
    std::uint64_t copied = 0;  // columns already stored in the row
    // Lanes j .. j + lanes − 1 lie within the row's 64 cells: 64 is a multiple of the lanes.
    for (int j = 0; j < columns; j += lanes) {
      const std::uint64_t lanesTouched = (touched >> j) & laneBits;
      if (lanesTouched == 0) continue;
      const int n = columns - j < lanes ? columns - j : lanes;
      const auto sum = hn::LoadU(d, sums + j);
      const auto v = hn::MulAdd(scale, sum, waves == nullptr ? zero : hn::LoadU(d, waves + j));
      const auto pixelBound = hn::MulAdd(hn::Add(hn::LoadU(d, errors + j), roundings), absoluteScale, base);
      // The cells back to 0 for the next band.
      hn::StoreU(zero, d, sums + j);
      hn::StoreU(zero, d, errors + j);
      const std::uint64_t openBits = (rowOpen >> j) & laneBits;
      const auto open = openBits == 0 ? none : MaskOfBits(d, openBits);
      // Where every lane is touched the samples go straight to the row: those left undecided are then
      // meaningless, as the kernel leaves them.
      const bool whole = lanesTouched == laneBits && n == lanes;
      const auto left = FinishLanes(d, v, open, none, pixelBound, whole ? out + j : decided + j, n);
      undecided |= LaneBits(d, left, n) << j;
      if (whole) copied |= laneBits << j;
    }
    undecided &= touched;
    for (std::uint64_t set = touched & ~undecided & ~copied; set != 0; set &= set - 1) {
      const int c = std::countr_zero(set);
      out[c] = decided[c];
    }
    row.left = undecided;
  }
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // HEIGHTFIELD_FAST_RAIN_LANES_INL_H_
