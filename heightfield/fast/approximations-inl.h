// The kernel's approximations of the cosine, the sine and 1/√, each with the error the bounds (scene.cpp)
// take for it and the derivation of that error; the test suite checks each on every compiled target.
//
// Per-target code, included by kernel.cpp once for every SIMD target it compiles: the guard toggles with
// HWY_TARGET_TOGGLE in place of #pragma once.

#if defined(HEIGHTFIELD_FAST_APPROXIMATIONS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HEIGHTFIELD_FAST_APPROXIMATIONS_INL_H_
#undef HEIGHTFIELD_FAST_APPROXIMATIONS_INL_H_
#else
#define HEIGHTFIELD_FAST_APPROXIMATIONS_INL_H_
#endif

#include "heightfield/fast/scene.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// cos t for |t| ≤ 3π/2, in place of Highway's Cos, whose reduction from any argument the kernel does not
// need: t is already reduced to [−π, π] up to rounding. Beyond π/2, cos t = −cos(π − |t|); π − |t| is
// kPiHigh − |t| (exact: π/2 < |t| ≤ 2·kPiHigh) plus kPiLow, one rounding of at most 2^-53·π/2. Then
// cos s for |s| ≤ π/2 by its Taylor polynomial of degree 20 in Horner's rule on z = s². The error, in
// units u = 2^-53: the 10 steps round at most twice each (once with fused multiply-adds), at most
// γ_20·Σ|a_k|z^k ≤ 20.01u·cosh(π/2) ≤ 50.3u; the coefficients rounded to double, u·cosh(π/2) ≤ 2.6u; z
// rounded, u·s²·|sin s|/(2|s|) ≤ 0.8u; the terms left out, (π/2)^22/22! < 0.2u; the folding, 1.6u: in
// all at most 55.5u, taken as 64u in the bound (scene.cpp) and checked by the test suite.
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
// 51.1u, taken as 64u in the bound (scene.cpp) and checked by the test suite.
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

// cos θ for the kernel of gray and 16-bit levels (|θ| ≤ kMaxTheta), where the bound (scene.cpp)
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
// a division, within 2u. The bound (scene.cpp) takes 2^-27 on top of the still kernel's factor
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

// An estimate of 1/√b from above, for the float kernel's bound at a pixel (scene.cpp): times 1 + 2^-7 it
// is at least 1/√b for every b ≥ 2^-4 (the kernel's bases within its limits) up to any double. The
// processors' estimates are within 1.5·2^-12 (rsqrt) and 2^-14 (rsqrt14) of 1/√ of their argument, the
// portable ones within 0.18 % (a first guess from the exponent and one Newton step), and rounding b to
// binary32 moves the result by 2^-25; above 2^100 the estimate of 2^100 stands, which is larger still.
// The test suite checks the claim on every target.
template <class D, class V>
HWY_INLINE V AttenuationEstimate(D d, V b) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  (void)d;
  return V{_mm512_rsqrt14_pd(b.raw)};
#else
  const hn::Rebind<float, D> df;
  return hn::PromoteTo(d, hn::ApproximateReciprocalSqrt(hn::DemoteTo(df, hn::Min(b, hn::Set(d, 0x1p100)))));
#endif
}

}  // namespace heightfield::fast::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // HEIGHTFIELD_FAST_APPROXIMATIONS_INL_H_
