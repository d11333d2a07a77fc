#include "heightfield/fast_render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "heightfield/reference_pixel.h"
#include "numbers/floating_point_faults.h"

namespace heightfield::fast {
namespace {

// Units in the last place: u for double, e for Extended (half an ulp of 1: the relative error of one
// rounding to nearest).
constexpr Extended u = 0x1p-53L;
constexpr Extended e = 0x1p-64L;
// The library's cosl and powl are taken to be within a few ulp: cosl(x) within 2^-60 of cos x (results
// below 1), powl within 2^-60 relative. Both bounds rest on this; the test suite checks it.
constexpr Extended kLibraryError = 0x1p-60L;
// |ExtendedCosine(θ) − cos θ| for |θ| ≤ 2^26 + 8, derived with the middle tier's bound below.
constexpr Extended kExtendedCosineError = 420 * e;

// The ranges the bound below is derived for. Within them every double value the kernel forms is normal
// or a tiny absolute error away from it, nothing overflows, and the extended evaluation cannot fault at a
// pixel the kernel decides.
constexpr Extended kSmallest = 0x1p-200L;
constexpr Extended kLargest = 0x1p200L;
constexpr Extended kLargestScale = 0x1p400L;
constexpr Extended kLargestHeight = 0x1p900L;
constexpr std::int32_t kLargestCentre = 1 << 24;

bool InRange(Extended value) {
  const Extended magnitude = std::fabs(value);
  return magnitude >= kSmallest && magnitude <= kLargest;
}

// For a negative wavelength, the kernel takes pixels with r ≤ (15/16)·|λ|, where the attenuation base
// 1 + r/λ is at least 1/16; the rest go to the reference, which gives the factor 0 at r = |λ| and faults
// beyond it.
constexpr Extended kNegativeReach = 15.0L / 16;
constexpr Extended kSmallestBase = 1.0L / 16;

// The largest integer d² not above `limit`, held a little below it so that rounding cannot let a pixel
// through, and at most 2^53 (every d² of a scene with centres within 2^24 is below that).
double SquaredDistanceLimit(Extended limit) {
  limit = std::min(limit * (1 - 0x1p-40L), 0x1p53L);
  return static_cast<double>(std::floor(limit));
}

// The middle tier's argument reduction: 2π = kTwoPiHigh + kTwoPiMiddle + kTwoPiLow to about 2^-133. The
// first two have 32 significant bits, so m·kTwoPiHigh and m·kTwoPiMiddle are exact for |m| ≤ 2^32.
constexpr Extended kTwoPiHigh = 0xC90FDAA2p-29L;
constexpr Extended kTwoPiMiddle = 0x85A308D3p-63L;
constexpr Extended kTwoPiLow = 0x98CC51701B839A25p-130L;
constexpr Extended kExtendedInverseTwoPi = 1 / reference::kTwoPi;  // any approximation will do: it only picks m

// (−1)^k / (2k)! for k = 0..17, each rounded to nearest Extended.
constexpr Extended kCosineTaylor[18] = {
    0x8000000000000000p-63L,  -0x8000000000000000p-64L, 0xAAAAAAAAAAAAAAABp-68L,  -0xB60B60B60B60B60Bp-73L,
    0xD00D00D00D00D00Dp-79L,  -0x93F27DBBC4FAE397p-85L, 0x8F76C77FC6C4BDAAp-92L,  -0xC9CBA54603E4E906p-100L,
    0xD73F9F399DC0F88Fp-108L, -0xB413C31DCBECBBDEp-116L, 0xF2A15D201011283Dp-125L, -0x8671CB6DBFC294A3p-133L,
    0xF96780CB97ABBE65p-143L, -0xC4742FE35272CD1Cp-152L, 0x850C5131A842E9BAp-161L, -0x9C9962823EB07306p-171L,
    0xA1A6973C1FADE217p-181L, -0x9388118E07EBD0A0p-191L};

}  // namespace

// Faults. Within the ranges PrepareScene checks, no operation of the extended evaluation can fault at a
// pixel the kernel decides: λ is neither 0 nor tiny, the attenuation base is at least 1/16, every
// magnitude stays below 2^1300, and a peak divided by is not 0. Faults can only come from pixels sent to
// the reference, which RenderPixels evaluates with the reference's own fault checks.
//
// The bound. Write v_x for the extended result (reference_pixel.h, every operation rounded to 64 bits)
// and v_d for the kernel's (fast_kernel.cpp). Both are compared with the same mid-point: the exact
// functions of the extended θ_x = k_x·r_x − 2π·φ each evaluation starts from.
//
// θ. With θmax ≥ |k|·r + π ≥ |θ| for every pixel the kernel takes (r ≤ its distance limit), and without
// fused multiply-adds (with them, fewer roundings):
//   r_d = √d² (d² exact) rounds once: |k_x|·|r_d − r| ≤ u·θmax.
//   θ_d = kHigh·r_d + (kLow·r_d − shift_d), kHigh + kLow = k_x exactly: kHigh·r_d rounds by u·θmax,
//   kLow·r_d (|kLow| ≤ u·|k|) by u²·θmax, the difference with the shift by u·(π + u·θmax), the sum by
//   u·θmax; shift_d = 2π·φ rounded is off by u·π: |θ_d − (k_x·r − shift_x)| ≤ 3u·θmax + 2u·π (+u²·θmax).
//   θ_x = k_x·r_x − shift_x: r_x, the product and the difference round by e·θmax each: 3e·θmax.
//   The reduction by m·2π in three parts: θ − m·kTwoPiPart1 and m·kTwoPiPart2 are exact, the next two
//   steps round by at most u·(π + 1) each (m·kTwoPiPart3 is below 2^-30), and the parts are 2^-110 from
//   2π, times |m| ≤ 2^24.
// In all 3u·θmax + 3e·θmax + 2u·π + 2u·(π + 1) + (terms below u), within
//     |t_d − (θ_x mod 2π)| ≤ Δθ = 4u·θmax + 24u.
// cos. The kernel's ReducedCosine (fast_kernel.cpp) is within 64u of the cosine for |t| ≤ 3π/2, and
// |t| ≤ π + 2^-20: c_d = cos θ_x + δ with |δ| ≤ Δθ + 66u.
// The reference takes cosl(n·θ_x) with n·θ_x rounded (n = 3: at most 3·θmax·e; counted as n·θmax·e for
// every n) and cosl within a few ulp (counted as 2^-60): ref_n = n·θmax·e + 2^-60.
// Wave height. The kernel evaluates P(c) = Σ C_n·T_n(c), which is Σ C_n·cos nθ at c = cos θ (T_2 = 2c² − 1,
// T_3 = 4c³ − 3c, T_4 = 8c⁴ − 8c² + 1), from its coefficients in c^4 .. c^0: p_4 = 8C_4, p_3 = 4C_3,
// p_2 = 2C_2 − 8C_4, p_1 = C_1 − 3C_3, p_0 = C_4 − C_2, each formed in Extended (one rounding at most) and
// rounded to double: relative error u + 2e. Their magnitudes sum to at most
// S_p = |C_1| + 3|C_2| + 7|C_3| + 17|C_4|. At c_d instead of cos θ_x, P moves by at most δ·Σ n²·|C_n|
// (|T_n'| ≤ n² on [−1, 1], Markov's inequality). Horner's rule takes 4 steps of at most two roundings
// (γ_8·S_p, the powers of |c_d| ≤ 1 + 2^-18), the coefficients add (u + 2e)·S_p: 9u·S_p covers both.
// The reference rounds its four products and three sums (8e·ΣC):
//     |hpoly_d − hpoly_x| ≤ Σ|C_n|·(n²·δ + ref_n) + 9u·S_p + 8e·ΣC.
// Attenuation f = (1 + r/λ)^(−1/2). The base carries 1/λ rounded, r rounded and two roundings: relative
// error at most 5u/bmin, where bmin is 1 for λ > 0 and 1/16 for the pixels the kernel takes with λ < 0;
// the square root halves it, and √ and the division add 2u; powl adds at most 2^-60:
//     ρ_f ≤ 3u/bmin + 3u + 2^-60,  f ≤ fmax = bmin^(−1/2) (4.001 covers the rounding of the base).
//     |h_d − h_x| ≤ fmax·(polynomial error) + ΣC·fmax·(ρ_f + 2u).
// Sum, normalization and gain. With H = Σ over waves of ΣC·fmax, the three sums add 3u·H (3e·H in the
// reference), and scale = (gain·128)/peak rounded once to double and one product add 8u·H relative to
// |scale|:
//     |v_d − v_x| ≤ |scale|·(Σ|h_d − h_x| + 3u·H + 3e·H + 8u·H).
// The derivation drops second-order terms: products u·δ, u², e·δ, and δ²·|P''|/2 in the polynomial
// (|T_n''| ≤ n²(n² − 1)/3 ≤ 80 on [−1, 1]). With δ ≤ 4u·2^26 + 90u < 2^-24 each is below 2^-18 times a
// first-order term kept, and the factor 1 + 2^-10 covers them all. The kernel's distance tests need
// nothing more: each distance is computed with at most one rounding, and rounding is monotonic, so a
// computed distance above the bound (a double) means the exact one is above it too. 2^-1000·(|scale| + 1)
// is added for the absolute errors of results that fall into the subnormal range.
//
// The middle tier's bound. ExtendedScaledHeight (v_m) repeats the reference's own operations for r, θ_x,
// the coefficients C_n, the attenuation base, the sums, the division by the peak and the gain, so these are
// the same values on both sides; the two differ in the cosines and the attenuation only. Every operation is
// rounded to 64 bits, relative error e.
// cos θ. ExtendedCosine takes m = nearest integer to θ·(1/2π) (|m| ≤ 2^24 within the limits, and m need
// only make |t| ≤ π + 2^-30, which any rounding of the quotient does), then t = ((θ − m·H) − m·M) − m·L.
// m·H and m·M are exact (32-bit parts). θ − m·H is exact: both are multiples of ulp(θ) (H's last place is
// 2^-29, ulp(θ) ≤ 2^-37 for |θ| < 2^27), and for m ≠ 0, |θ| ≥ π, so the difference, below 4, is fewer than
// 2^64 of them. The other two steps round by at most e·(π + 1) each, m·L rounds below 2^-100, and
// H + M + L is within 2^-133 of 2π: |t − (θ − 2πm)| ≤ 8.5e. The Taylor polynomial of degree 34 in t leaves
// out at most |t|^36/36! < 2^-77; Horner's rule in z = t² with 17 multiply-add steps errs by at most
// γ_34·Σ|a_k|z^k ≤ 34.01e·cosh(π + 2^-30) ≤ 394.3e, the rounded coefficients by e·cosh ≤ 11.6e, and the
// rounding of z by e·t²·|sin t|/(2|t|) ≤ 5e: |ExtendedCosine(θ) − cos θ| ≤ γ = 420e.
// The multiples (first order in γ; products with |c| ≤ 1, 2c₂ − 1 ≤ 3 round by e, 3e):
//     cos 2θ: 4γ + 3e,  cos 3θ: 11γ + 10e,  cos 4θ: 16γ + 15e.
// The reference's cosl(n·θ_x) errs by kLibraryError, plus 3·θmax·e for n = 3 (3·θ_x is rounded; 2·θ_x and
// 4·θ_x are exact). Each side rounds the four products and three sums of the wave polynomial, at most
// e·ΣC each: |hpoly_m − hpoly_x| ≤ Σ|C_n|·(middle_n + reference_n) + 8e·ΣC.
// Attenuation: the same base; 1/√base rounds twice (2e relative), powl errs by kLibraryError, and each side
// rounds the product with the polynomial (e·ΣC·fmax):
//     |h_m − h_x| ≤ fmax·(polynomial error) + ΣC·fmax·(4e + kLibraryError).
// The sums of the four waves round three times on each side (6e·H); the division by the same peak and the
// product with the same gain add 2e·|S|/|peak| and then 2e·|v| on the two sides (4e·H relative to |scale|):
//     |v_m − v_x| ≤ |scale|·(Σ|h_m − h_x| + 10e·H).
// The terms dropped above are products of two of γ, e, 3θmax·e ≤ 2^-36 and the like, each below 2^-30
// times a term kept; the factor 1 + 2^-20 covers them and the rounding of the bound's own arithmetic.
// No operation of v_m overflows or underflows within the ranges PrepareScene checks (Extended's exponent
// reaches 2^±16382).
// Loops and tiles. A frame of a loop shifts each wave's phase by m/N of a cycle: shift = 2π·φ' with φ' up to
// 3/2, so |shift| up to 3π where the derivation above takes π. Each place the shift enters (its rounding to
// double, the difference with it) grows by u per unit of |shift| beyond π, and θmax by that excess: the
// terms below add 4u·(|shift| − π), twice what they need, and leave the still picture's bound as it was.
// On a tile the reference multiplies a height by w = (1 − q)², formed from exact integers by the same
// operations in the middle tier, so w is the same value on both sides and the product adds one rounding
// on each: 2e·H more. The kernel forms w in double (its term is derived where it is added). Pixels of a
// tile lie within S/2 of the nearest image of each centre that reaches them.
// The loop kernel (fast_kernel.cpp, EvaluateLoopBlock) takes cos(θ − shift) as c₀·cos shift + s₀·sin shift,
// with c₀ and s₀ its cosine and sine of k·r reduced (each within 64u of its argument's, which is within
// the Δθ above of the exact k·r mod 2π less the shift terms), cos shift and sin shift of the extended shift
// rounded to double (u each, and cosl/sinl's few e), and one product and one multiply-add (2u). Against
// the exact cos(θ_x): 64u·(|cos shift| + |sin shift|) ≤ 64√2·u for the two functions, 2u for the
// roundings of the constants, 2u for the arithmetic: δ grows by less than 100u, counted as 128u. Its
// attenuation 1/√b, √ and a division (2u, as the still kernel's √ and division), enters the sum through a
// multiply-add, which rounds once where the still kernel rounds twice.
// The level kernel (gray and 16-bit levels; fast_kernel.cpp, kLevelKernel) differs in θ, the cosine and
// the attenuation, and its levelBound follows the derivation above with these in their place:
//   θ_d = kHigh·r_d − shift_d in one fused operation, kLow left out (|kLow|·r ≤ u·|k|·r): r_d's rounding
//   u·θmax, kLow u·θmax, the operation u·θmax, shift_d u·|shift|, and θ_x 3e·θmax as above.
//   LevelCosine then reduces by multiples of π and evaluates a fit: within 2^-32 + 30u + u·θmax/16 of
//   the cosine of θ_d. In all |c_d − cos θ_x| ≤ δ_level = 4u·θmax + 34u + 4u·(|shift| − π) + 2^-32, the
//   last term counted with the shift's excess as above; δ_level < 2^-24 still, so the second-order terms
//   stay covered.
//   The attenuation: EstimatedInverseSqrt within 2^-27 of 1/√ of the double base in place of √ and a
//   division (2u): ρ_f grows by 2^-27. On a tile the fade and the factor are multiplied in another
//   order, with as many roundings.
// Its sum takes the product with the factor through a multiply-add where the still kernel rounds twice.
std::optional<Scene> PrepareScene(const WaveSettings& settings, Extended peak, int width, int height, int frame,
                                  bool forLoopKernel) {
  const Extended gain = settings.xGain;
  const bool gainInRange = gain == 0 || (std::fabs(gain) >= kSmallest && std::fabs(gain) <= kLargestScale / 128);
  if (!std::isfinite(gain) || !gainInRange) return std::nullopt;
  Extended divisor = 1;
  if (settings.xNormalize && peak != 0) {
    if (std::fabs(peak) < 1 / kLargestScale) return std::nullopt;
    divisor = peak;
  }
  const Extended scale = gain * 128 / divisor;

  Scene scene;
  scene.frame = frame;
  scene.tile = settings.xTile;
  scene.side = std::max(0, settings.xTextureSize[0]);
  scene.scale = static_cast<double>(scale);
  Extended heightBound = 0;  // H
  Extended waveErrors = 0;   // Σ |h_d − h_x|
  Extended levelWaveErrors = 0;  // the same for the level kernel
  Extended middleWaveErrors = 0;  // Σ |h_m − h_x|
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    const std::int32_t centreX = settings.Xo[i];
    const std::int32_t centreY = settings.Yo[i];
    const Extended waveLength = settings.xWaveLength[i];
    const Extended amplitude = settings.xAmplitude[i];
    // On a tile only a centre's nearest image counts, which lies within the picture's reach whatever the centre.
    // In 64 bits: the magnitude of a centre of −2^31 has no 32-bit value.
    if (!scene.tile &&
        (std::abs(std::int64_t{centreX}) > kLargestCentre || std::abs(std::int64_t{centreY}) > kLargestCentre))
      return std::nullopt;
    if (!std::isfinite(waveLength) || !InRange(waveLength)) return std::nullopt;
    if (!std::isfinite(amplitude) || (amplitude != 0 && !InRange(amplitude))) return std::nullopt;

    // The coefficients exactly as the reference forms them.
    const Extended A = amplitude / 2;
    const Extended A2 = A * A;
    const Extended A3 = A * A2;
    const Extended A4 = A2 * A2;
    const Extended C[4] = {A, A2 / 2 + reference::k17_24 * A4, reference::k3_8 * A3, reference::k1_3 * A4};
    const Extended k = reference::kTwoPi / waveLength;
    const Extended shift = reference::kTwoPi * reference::PhaseShift(settings, i, frame, reference::NoFaultChecks{});
    const Extended shiftExcess = std::max(Extended{0}, std::fabs(shift) - reference::kTwoPi / 2);

    ExtendedWave& extendedWave = scene.extendedWaves[i];
    extendedWave.centreX = centreX;
    extendedWave.centreY = centreY;
    extendedWave.waveLength = waveLength;
    extendedWave.k = k;
    extendedWave.shift = shift;
    for (std::size_t n = 0; n < 4; ++n) extendedWave.coefficient[n] = C[n];

    Wave& wave = scene.waves[i];
    wave.centreX = centreX;
    wave.centreY = centreY;
    if (scene.tile && scene.side > 0) {
      // On a tile the kernel takes the centre modulo the side, in [0, S).
      wave.centreX = static_cast<double>(((std::int64_t{centreX} % scene.side) + scene.side) % scene.side);
      wave.centreY = static_cast<double>(((std::int64_t{centreY} % scene.side) + scene.side) % scene.side);
    }
    wave.kHigh = static_cast<double>(k);
    wave.kLow = static_cast<double>(k - static_cast<Extended>(wave.kHigh));
    wave.shift = static_cast<double>(shift);
    wave.cosShift = static_cast<double>(std::cos(shift));
    wave.sinShift = static_cast<double>(std::sin(shift));
    wave.inverseWaveLength = static_cast<double>(1 / waveLength);
    const Extended power[5] = {C[3] - C[1], C[0] - 3 * C[2], 2 * C[1] - 8 * C[3], 4 * C[2], 8 * C[3]};
    for (std::size_t n = 0; n < 5; ++n) wave.power[n] = static_cast<double>(power[n]);

    // The largest d² of the picture lies at one of its corners.
    Extended farthest = 0;
    for (const int x : {0, width - 1}) {
      for (const int y : {0, height - 1}) {
        const Extended dx = static_cast<Extended>(centreX) - x;
        const Extended dy = static_cast<Extended>(centreY) - y;
        farthest = std::max(farthest, dx * dx + dy * dy);
      }
    }
    if (scene.tile) farthest = static_cast<Extended>(scene.side) * scene.side / 4;
    Extended reach = (kMaxTheta - 8) / std::fabs(k);
    Extended smallestBase = 1;
    Extended largestFactor = 1;
    if (waveLength < 0) {
      reach = std::min(reach, kNegativeReach * -waveLength);
      smallestBase = kSmallestBase;
      largestFactor = 4.001L;
    }
    wave.squaredDistanceLimit = SquaredDistanceLimit(reach * reach);
    const Extended thetaMax = std::fabs(k) * std::sqrt(std::min(farthest, Extended{wave.squaredDistanceLimit})) +
                              reference::kTwoPi + shiftExcess;

    const Extended dTheta = 4 * u * thetaMax + 24 * u + 4 * u * shiftExcess;
    const Extended delta = dTheta + 66 * u + (forLoopKernel ? 128 * u : Extended{0});
    const Extended levelDelta = 4 * u * thetaMax + 34 * u + 4 * u * shiftExcess + 0x1p-32L;
    Extended coefficientSum = 0;
    Extended polynomialError = 0;
    Extended levelPolynomialError = 0;
    for (std::size_t n = 0; n < 4; ++n) {
      const auto multiple = static_cast<Extended>(n + 1);
      coefficientSum += std::fabs(C[n]);
      const Extended referenceError = multiple * thetaMax * e + 0x1p-60L;
      polynomialError += std::fabs(C[n]) * (multiple * multiple * delta + referenceError);
      levelPolynomialError += std::fabs(C[n]) * (multiple * multiple * levelDelta + referenceError);
    }
    const Extended powerSum = std::fabs(C[0]) + 3 * std::fabs(C[1]) + 7 * std::fabs(C[2]) + 17 * std::fabs(C[3]);
    polynomialError += 9 * u * powerSum + 8 * e * coefficientSum;
    levelPolynomialError += 9 * u * powerSum + 8 * e * coefficientSum;
    const Extended factorError = 3 * u / smallestBase + 3 * u + 0x1p-60L;
    const Extended levelFactorError = factorError + 0x1p-27L;
    waveErrors += largestFactor * polynomialError + coefficientSum * largestFactor * (factorError + 2 * u);
    levelWaveErrors +=
        largestFactor * levelPolynomialError + coefficientSum * largestFactor * (levelFactorError + 2 * u);
    // On a tile (see above PrepareScene): the kernel's w is within 7u + 5e of the reference's (q = 4d²·(1/S²)
    // rounds by 2u·q, 1 − q by u, the square by u, against e each), and the product with it rounds once
    // more; with |h| ≤ ΣC·fmax and w ≤ 1 the rest of the wave's error only shrinks. 16u covers it.
    if (scene.tile) {
      waveErrors += coefficientSum * largestFactor * 16 * u;
      levelWaveErrors += coefficientSum * largestFactor * 16 * u;
    }
    heightBound += coefficientSum * largestFactor;

    // The middle tier (see above): its cosines against the exact ones of θ_x, the reference's against them.
    const Extended gamma = kExtendedCosineError;
    const Extended middleCosError[4] = {gamma, 4 * gamma + 3 * e, 11 * gamma + 10 * e, 16 * gamma + 15 * e};
    const Extended referenceCosError[4] = {kLibraryError, kLibraryError, kLibraryError + 3 * thetaMax * e,
                                           kLibraryError};
    Extended middlePolynomialError = 8 * e * coefficientSum;
    for (std::size_t n = 0; n < 4; ++n) {
      middlePolynomialError += std::fabs(C[n]) * (middleCosError[n] + referenceCosError[n]);
    }
    middleWaveErrors +=
        largestFactor * middlePolynomialError + coefficientSum * largestFactor * (4 * e + kLibraryError);
  }
  if (heightBound > kLargestHeight || heightBound * std::fabs(scale) > kLargestHeight) return std::nullopt;

  const auto toDouble = [&](Extended waveError) {
    const Extended bound = std::fabs(scale) * (waveError + (14 * u + 3 * e) * heightBound);
    return static_cast<double>(((1 + 0x1p-10L) * bound + 0x1p-1000L * (std::fabs(scale) + 1)) * (1 + 0x1p-40L));
  };
  scene.bound = toDouble(waveErrors);
  scene.levelBound = toDouble(levelWaveErrors);
  scene.gain = gain * 128;
  scene.divisor = divisor;
  const Extended tileRounding = scene.tile ? 2 * e * heightBound : Extended{0};
  scene.extendedBound = std::fabs(scale) * (middleWaveErrors + 10 * e * heightBound + tileRounding) * (1 + 0x1p-20L);
  return scene;
}

bool InsideKernelLimits(const Scene& scene, int x, int y) {
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    const ExtendedWave& wave = scene.extendedWaves[i];
    // Centres within 2^24 and coordinates within 2^15: d² is below 2^51, exact in double as in the kernel.
    const std::int64_t dx = scene.tile ? reference::TileOffset(wave.centreX, x, scene.side) : wave.centreX - x;
    const std::int64_t dy = scene.tile ? reference::TileOffset(wave.centreY, y, scene.side) : wave.centreY - y;
    if (static_cast<double>(dx * dx + dy * dy) > scene.waves[i].squaredDistanceLimit) return false;
  }
  return true;
}

namespace {

// θ reduced by a multiple of 2π to |t| ≤ π + 2^-30, and t².
Extended ReducedSquare(Extended theta) {
  // Adding and taking away 1.5·2^63 rounds to an integer (the sum lies in [2^63, 2^64), where the spacing
  // is 1) without the cost of a library call that saves the rounding mode.
  constexpr Extended kRounder = 0xC000000000000000p0L;
  const Extended m = (theta * kExtendedInverseTwoPi + kRounder) - kRounder;
  Extended t = theta - m * kTwoPiHigh;
  t = t - m * kTwoPiMiddle;
  t = t - m * kTwoPiLow;
  return t * t;
}

}  // namespace

Extended ExtendedCosine(Extended theta) {
  const Extended z = ReducedSquare(theta);
  Extended p = kCosineTaylor[17];
  for (std::size_t k = 17; k-- > 0;) p = p * z + kCosineTaylor[k];
  return p;
}

Extended ExtendedScaledHeight(const Scene& scene, int x, int y) {
  // r and θ of every wave first, then the four cosines step by step together: each polynomial is a chain
  // of dependent operations, and four chains keep the floating-point unit busy. The operations on each
  // value are those of ExtendedCosine.
  std::array<Extended, kWaveCount> r{};
  std::array<Extended, kWaveCount> z{};
  // On a tile: the fade w of each wave, 0 for a wave that does not reach the pixel (reference WaveHeight).
  std::array<Extended, kWaveCount> fade{1, 1, 1, 1};
  std::array<bool, kWaveCount> reaches{true, true, true, true};
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    const ExtendedWave& wave = scene.extendedWaves[i];
    // r, θ and the attenuation base exactly as the reference forms them.
    std::int64_t dx = wave.centreX - x;
    std::int64_t dy = wave.centreY - y;
    if (scene.tile) {
      dx = reference::TileOffset(wave.centreX, x, scene.side);
      dy = reference::TileOffset(wave.centreY, y, scene.side);
      const std::int64_t sideSquared = std::int64_t{scene.side} * scene.side;
      const std::int64_t d2 = dx * dx + dy * dy;
      if (4 * d2 >= sideSquared) {
        reaches[i] = false;
        dx = dy = 0;  // any finite values: the wave's height is taken as 0
      } else {
        const Extended oneLess = 1 - static_cast<Extended>(4 * d2) / static_cast<Extended>(sideSquared);
        fade[i] = oneLess * oneLess;
      }
    }
    const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
    r[i] = std::sqrt(static_cast<Extended>(d2));
    z[i] = ReducedSquare(wave.k * r[i] - wave.shift);
  }
  std::array<Extended, kWaveCount> cosine{};
  for (std::size_t i = 0; i < kWaveCount; i += 2) {
    // Two chains in scalars fit the x87 register stack; in an array each step would pass through memory.
    const Extended z0 = z[i];
    const Extended z1 = z[i + 1];
    Extended p0 = kCosineTaylor[17];
    Extended p1 = kCosineTaylor[17];
#pragma GCC unroll 17
    for (std::size_t k = 17; k-- > 0;) {
      p0 = p0 * z0 + kCosineTaylor[k];
      p1 = p1 * z1 + kCosineTaylor[k];
    }
    cosine[i] = p0;
    cosine[i + 1] = p1;
  }

  std::array<Extended, kWaveCount> h{};
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    const ExtendedWave& wave = scene.extendedWaves[i];
    const Extended c = cosine[i];
    const Extended c2 = 2 * (c * c) - 1;
    const Extended c3 = c * (2 * c2 - 1);
    const Extended c4 = 2 * (c2 * c2) - 1;
    const Extended polynomial =
        ((wave.coefficient[0] * c + wave.coefficient[1] * c2) + wave.coefficient[2] * c3) + wave.coefficient[3] * c4;

    const Extended base = 1 + r[i] / wave.waveLength;
    h[i] = polynomial * (1 / std::sqrt(base));
    if (scene.tile) h[i] = reaches[i] ? h[i] * fade[i] : Extended{0};
  }
  const Extended sum = ((h[0] + h[1]) + h[2]) + h[3];
  return scene.gain * (sum / scene.divisor);
}

template <class Sample>
bool DecideSample(Extended v, Extended bound, Sample& sample) {
  if (!std::isfinite(v) || !std::isfinite(bound)) return false;
  // One step outward covers the rounding of each end.
  const Extended low = std::nextafter(v - bound, -HUGE_VALL);
  const Extended high = std::nextafter(v + bound, HUGE_VALL);
  if constexpr (std::is_floating_point_v<Sample>) {
    if (!(low > 0 || high < 0)) return false;
  }
  Sample atLow{};
  Sample atHigh{};
  reference::ToSample(low, atLow);
  reference::ToSample(high, atHigh);
  if (std::memcmp(&atLow, &atHigh, sizeof(Sample)) != 0) return false;
  sample = atLow;
  return true;
}

template bool DecideSample(Extended, Extended, std::uint8_t&);
template bool DecideSample(Extended, Extended, std::uint16_t&);
template bool DecideSample(Extended, Extended, float&);
template bool DecideSample(Extended, Extended, double&);

namespace {

constexpr int kBlockColumns = 64;
// A block of levels goes through the full-precision kernel when more than 1 pixel in this many is left
// undecided by the level kernel.
constexpr std::int64_t kPreciseKernelShare = 32;
// Below this many pixels the threads cost more than they save.
constexpr std::int64_t kPixelsPerExtraThread = 1 << 15;

// The earliest fault found so far, by column-order position (x·height + y), shared by the stripes.
class FirstFault {
 public:
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

  std::int64_t position() const { return position_.load(std::memory_order_acquire); }
  numbers::FloatingPointFault fault() const { return fault_; }

  void Record(std::int64_t position, numbers::FloatingPointFault fault) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (position < position_.load(std::memory_order_relaxed)) {
      fault_ = fault;
      position_.store(position, std::memory_order_release);
    }
  }

 private:
  std::mutex mutex_;
  std::atomic<std::int64_t> position_{kNone};
  numbers::FloatingPointFault fault_{};
};

// Runs `work` on this thread and on helpers, one a core at most, no more than there are `blocks` to share
// and fewer for small jobs of `pixels` in all; returns once every one of them has returned.
template <class Work>
void RunOnCores(Work& work, int blocks, std::int64_t pixels) {
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t wanted = std::min({cores, std::int64_t{blocks}, 1 + pixels / kPixelsPerExtraThread});
  std::vector<std::jthread> helpers;
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(std::ref(work));
    } catch (const std::system_error&) {
      break;  // fewer threads only cost time: the stripes are shared out dynamically
    }
  }
  work();
}  // the helpers join here

// One pixel the plain way, as the reference renderer does it; false when it faults (recorded).
template <class Sample>
bool ReferencePixel(const WaveSettings& settings, Extended peak, int frame, int x, int y, std::int64_t position,
                    Sample& sample, FirstFault& firstFault) {
  // FirstFaultChecked clears the flags the kernel's double arithmetic and earlier conversions on this
  // thread may have raised.
  try {
    reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                          return reference::ScaledHeight(settings, peak, x, y, frame, check);
                        }),
                        sample);
    return true;
  } catch (const numbers::FloatingPointError& error) {
    // Which operation faulted first, as the reference renderer reports it.
    firstFault.Record(position, error.fault());
    return false;
  }
}

// Which tier decided a pixel the kernel left open, or that it faulted (recorded).
enum class Tier { Middle, Reference, Fault };

// Decides a pixel the kernel left open: by the middle tier where its bound decides it, else the plain way.
// Double heights are open only beyond the limits, where the middle tier does not reach, or on a tile,
// where the middle tier's v (far closer than the kernel's bound) gives them.
template <class Sample>
Tier ResolvePixel(const WaveSettings& settings, Extended peak, const Scene& scene, int x, int y,
                  std::int64_t position, Sample& sample, FirstFault& firstFault) {
  if constexpr (!std::is_same_v<Sample, double>) {
    if (InsideKernelLimits(scene, x, y) && DecideSample(ExtendedScaledHeight(scene, x, y), scene.extendedBound, sample))
      return Tier::Middle;
  } else if (scene.tile && InsideKernelLimits(scene, x, y)) {
    const Extended v = ExtendedScaledHeight(scene, x, y);
    if (std::isfinite(v)) {
      reference::ToSample(v, sample);
      return Tier::Middle;
    }
  }
  return ReferencePixel(settings, peak, scene.frame, x, y, position, sample, firstFault) ? Tier::Reference : Tier::Fault;
}

}  // namespace

template <class Sample>
void RenderPixels(const WaveSettings& settings, Extended peak, const Scene& scene, Sample* samples, int width,
                  int height, RenderProgress& progress, PixelTally* tally) {
  if (width == 0 || height == 0) return;
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const std::int64_t pixels = std::int64_t{width} * height;
  const auto stride = static_cast<std::size_t>(width);
  const auto at = [&](int x, int y) -> Sample& {
    return samples[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
  };

  std::atomic<int> nextBlock{0};
  FirstFault firstFault;

  // Stripes of kBlockColumns columns are handed out in order. Within a stripe the kernel decides what it
  // can, then the undecided pixels are evaluated in column order. A stripe stops at the first pixel it
  // would evaluate past the earliest fault found by any stripe: that fault comes first in column order
  // whatever it finds later. Every pixel before the earliest fault is therefore set. A cancel is looked
  // for each time a stripe is taken, and before each column of a stripe's undecided pixels.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(height));
    std::vector<int> openRows;
    openRows.reserve(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int x0 = block * kBlockColumns;
      if (std::int64_t{x0} * height > firstFault.position()) return;
      const int columns = std::min(kBlockColumns, width - x0);
      EvaluateBlock(scene, x0, columns, height, samples, stride, undecided.data());
      if constexpr (std::is_same_v<Sample, std::uint8_t> || std::is_same_v<Sample, std::uint16_t>) {
        // Where v lies within the level kernel's bound of an edge across much of a block (a flat picture
        // near a level, say), the full-precision kernel, at about 1.5 times the cost, spares the middle
        // tier, some 60 times the kernel's cost a pixel, most of them.
        std::int64_t open = 0;
        for (int y = 0; y < height; ++y) open += std::popcount(undecided[static_cast<std::size_t>(y)]);
        if (open * kPreciseKernelShare > std::int64_t{columns} * height) {
          EvaluatePreciseBlock(scene, x0, columns, height, samples, stride, undecided.data());
        }
      }

      openRows.clear();
      for (int y = 0; y < height; ++y) {
        if (undecided[static_cast<std::size_t>(y)] != 0) openRows.push_back(y);
      }
      std::int64_t middlePixels = 0;
      std::int64_t referencePixels = 0;
      const auto count = [&] {
        if (tally == nullptr) return;
        tally->middle.fetch_add(middlePixels, std::memory_order_relaxed);
        tally->reference.fetch_add(referencePixels, std::memory_order_relaxed);
      };
      for (int c = 0; c < columns && !openRows.empty(); ++c) {
        // A stripe of pixels evaluated the plain way can take seconds: a cancel is looked for every column.
        if (progress.Cancelled()) return count();
        const int x = x0 + c;
        for (const int y : openRows) {
          if (((undecided[static_cast<std::size_t>(y)] >> c) & 1) == 0) continue;
          const std::int64_t position = std::int64_t{x} * height + y;
          if (position > firstFault.position()) return count();
          const Tier tier = ResolvePixel(settings, peak, scene, x, y, position, at(x, y), firstFault);
          if (tier == Tier::Middle) {
            ++middlePixels;
            continue;
          }
          ++referencePixels;
          if (tier == Tier::Fault) return count();
        }
      }
      count();
      // A stripe with a fault reports nothing: the rendering ends short of the total.
      if (firstFault.position() == FirstFault::kNone) progress.Add(std::int64_t{columns} * height);
    }
  };

  RunOnCores(work, blocks, pixels);

  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    std::fill(samples, samples + pixels, background);
    throw RenderCancelled();
  }
  const std::int64_t fault = firstFault.position();
  if (fault == FirstFault::kNone) return;
  // Pixels after the fault may have been set by stripes further right, or by the kernel within the
  // faulting stripe: the reference leaves them at the background.
  const int faultX = static_cast<int>(fault / height);
  const int faultY = static_cast<int>(fault % height);
  for (int x = faultX; x < width; ++x) {
    for (int y = x == faultX ? faultY : 0; y < height; ++y) at(x, y) = background;
  }
  throw numbers::FloatingPointError(firstFault.fault());
}

template void RenderPixels(const WaveSettings&, Extended, const Scene&, std::uint8_t*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, std::uint16_t*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, float*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, double*, int, int, RenderProgress&,
                           PixelTally*);

template <class Sample>
std::optional<SampledFault> RenderPixelsAt(const WaveSettings& settings, Extended peak, const Scene& scene,
                                           const std::vector<std::int32_t>& columns,
                                           const std::vector<std::int32_t>& rows, Sample* samples,
                                           RenderProgress& progress) {
  const int width = static_cast<int>(columns.size());
  const int height = static_cast<int>(rows.size());
  if (width == 0 || height == 0) return std::nullopt;
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const auto stride = static_cast<std::size_t>(width);
  std::vector<double> columnCoordinates(columns.begin(), columns.end());
  std::atomic<int> nextBlock{0};
  FirstFault firstFault;
  // As RenderPixels, over the sampled columns and rows in their order.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int c0 = block * kBlockColumns;
      const int count = std::min(kBlockColumns, width - c0);
      const BlockCoordinates at{columnCoordinates.data() + c0, rows.data()};
      EvaluateBlock(scene, 0, count, height, samples + c0, stride, undecided.data(), at);
      if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        // As RenderPixels: a block the level kernel leaves largely open goes through the precise one.
        std::int64_t open = 0;
        for (int y = 0; y < height; ++y) open += std::popcount(undecided[static_cast<std::size_t>(y)]);
        if (open * kPreciseKernelShare > std::int64_t{count} * height)
          EvaluatePreciseBlock(scene, 0, count, height, samples + c0, stride, undecided.data(), at);
      }
      for (int c = 0; c < count; ++c) {
        const int x = columns[static_cast<std::size_t>(c0 + c)];
        for (int r = 0; r < height; ++r) {
          if (((undecided[static_cast<std::size_t>(r)] >> c) & 1) == 0) continue;
          const int y = rows[static_cast<std::size_t>(r)];
          Sample& sample = samples[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c0 + c)];
          const std::int64_t position = std::int64_t{c0 + c} * height + r;
          if (position > firstFault.position()) return;
          if (ResolvePixel(settings, peak, scene, x, y, position, sample, firstFault) == Tier::Fault) return;
        }
      }
      progress.Add(std::int64_t{count} * height);
    }
  };
  RunOnCores(work, blocks, std::int64_t{width} * height);
  if (progress.WasCancelled()) throw RenderCancelled();
  const std::int64_t fault = firstFault.position();
  if (fault == FirstFault::kNone) return std::nullopt;
  return SampledFault{columns[static_cast<std::size_t>(fault / height)], rows[static_cast<std::size_t>(fault % height)],
                      firstFault.fault()};
}

template std::optional<SampledFault> RenderPixelsAt(const WaveSettings&, Extended, const Scene&,
                                                    const std::vector<std::int32_t>&, const std::vector<std::int32_t>&,
                                                    std::uint8_t*, RenderProgress&);
template std::optional<SampledFault> RenderPixelsAt(const WaveSettings&, Extended, const Scene&,
                                                    const std::vector<std::int32_t>&, const std::vector<std::int32_t>&,
                                                    double*, RenderProgress&);

template <class Sample>
void RenderLoopPixels(const WaveSettings& settings, Extended peak, const std::vector<Scene>& scenes,
                      Sample* const* samples, int width, int height, RenderProgress& progress) {
  const int frames = static_cast<int>(scenes.size());
  if (width == 0 || height == 0 || frames == 0) return;
  if (frames > kMaxLoopFrames) throw std::logic_error("too many frames for one pass of the loop kernel");
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const std::int64_t pixels = std::int64_t{width} * height;
  const auto stride = static_cast<std::size_t>(width);
  const auto at = [&](int f, int x, int y) -> Sample& {
    return samples[f][static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
  };
  std::atomic<int> nextBlock{0};
  std::vector<FirstFault> firstFaults(static_cast<std::size_t>(frames));

  // As RenderPixels, every frame's undecided pixels in column order within a stripe; a frame stops being
  // evaluated past its own earliest fault.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(frames) * static_cast<std::size_t>(height));
    std::vector<int> openRows;
    openRows.reserve(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int x0 = block * kBlockColumns;
      const int columns = std::min(kBlockColumns, width - x0);
      EvaluateLoopBlock(scenes.data(), frames, x0, columns, height, samples, stride, undecided.data());
      for (int f = 0; f < frames; ++f) {
        const Scene& scene = scenes[static_cast<std::size_t>(f)];
        FirstFault& firstFault = firstFaults[static_cast<std::size_t>(f)];
        const std::uint64_t* rows = undecided.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(height);
        openRows.clear();
        for (int y = 0; y < height; ++y) {
          if (rows[y] != 0) openRows.push_back(y);
        }
        bool stop = false;
        for (int c = 0; c < columns && !stop && !openRows.empty(); ++c) {
          if (progress.Cancelled()) return;
          const int x = x0 + c;
          for (const int y : openRows) {
            if (((rows[y] >> c) & 1) == 0) continue;
            const std::int64_t position = std::int64_t{x} * height + y;
            if (position > firstFault.position()) {
              stop = true;
              break;
            }
            if (ResolvePixel(settings, peak, scene, x, y, position, at(f, x, y), firstFault) == Tier::Fault) {
              stop = true;
              break;
            }
          }
        }
      }
      progress.Add(std::int64_t{columns} * height * frames);
    }
  };
  RunOnCores(work, blocks, pixels * frames);

  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    for (int f = 0; f < frames; ++f) std::fill(samples[f], samples[f] + pixels, background);
    throw RenderCancelled();
  }
  // The first frame with a fault is left as RenderPixels leaves a faulting picture; later frames are not
  // the caller's to use.
  for (int f = 0; f < frames; ++f) {
    const std::int64_t fault = firstFaults[static_cast<std::size_t>(f)].position();
    if (fault == FirstFault::kNone) continue;
    const int faultX = static_cast<int>(fault / height);
    const int faultY = static_cast<int>(fault % height);
    for (int x = faultX; x < width; ++x)
      for (int y = x == faultX ? faultY : 0; y < height; ++y) at(f, x, y) = background;
    throw LoopFrameFault(f, firstFaults[static_cast<std::size_t>(f)].fault());
  }
}

template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, std::uint8_t* const*, int,
                               int, RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, std::uint16_t* const*, int,
                               int, RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, float* const*, int, int,
                               RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, double* const*, int, int,
                               RenderProgress&);

}  // namespace heightfield::fast
