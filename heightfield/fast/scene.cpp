#include "heightfield/fast/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "heightfield/fast/rain_pass.h"
#include "heightfield/reference_pixel.h"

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

}  // namespace

// Faults. Within the ranges PrepareScene checks, no operation of the extended evaluation can fault at a
// pixel the kernel decides: λ is neither 0 nor tiny, the attenuation base is at least 1/16, every
// magnitude stays below 2^1300, and a peak divided by is not 0. Faults can only come from pixels sent to
// the reference, which RenderPixels evaluates with the reference's own fault checks.
//
// The bound. Write v_x for the extended result (reference_pixel.h, every operation rounded to 64 bits)
// and v_d for the kernel's (block_kernel-inl.h). Both are compared with the same mid-point: the exact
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
// cos. The kernel's ReducedCosine (approximations-inl.h) is within 64u of the cosine for |t| ≤ 3π/2, and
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
// The loop kernel (loop_kernel-inl.h, EvaluateLoopBlockOf) takes cos(θ − shift) as c₀·cos shift + s₀·sin shift,
// with c₀ and s₀ its cosine and sine of k·r reduced (each within 64u of its argument's, which is within
// the Δθ above of the exact k·r mod 2π less the shift terms), cos shift and sin shift of the extended shift
// rounded to double (u each, and cosl/sinl's few e), and one product and one multiply-add (2u). Against
// the exact cos(θ_x): 64u·(|cos shift| + |sin shift|) ≤ 64√2·u for the two functions, 2u for the
// roundings of the constants, 2u for the arithmetic: δ grows by less than 100u, counted as 128u. Its
// attenuation 1/√b, √ and a division (2u, as the still kernel's √ and division), enters the sum through a
// multiply-add, which rounds once where the still kernel rounds twice.
// The level kernel (gray and 16-bit levels; block_kernel-inl.h, kLevelKernel) differs in θ, the cosine and
// the attenuation, and its levelBound follows the derivation above with these in their place:
//   θ_d = kHigh·r_d − shift_d in one multiply-subtract, kLow left out (|kLow|·r ≤ u·|k|·r): r_d's rounding
//   u·θmax, kLow u·θmax, the operation u·θmax, shift_d u·|shift|, and θ_x 3e·θmax as above. Targets
//   without a fused multiply-add (SSE4 and below, the scalar one) round the product and the difference
//   apart: one more u·θmax.
//   LevelCosine then reduces by multiples of π and evaluates a fit: within 2^-32 + 30u + u·θmax/16 of
//   the cosine of θ_d. In all |c_d − cos θ_x| ≤ δ_level = 5u·θmax + 34u + 4u·(|shift| − π) + 2^-32, the
//   last term counted with the shift's excess as above; δ_level < 2^-24 still, so the second-order terms
//   stay covered.
//   The attenuation: EstimatedInverseSqrt within 2^-27 of 1/√ of the double base in place of √ and a
//   division (2u): ρ_f grows by 2^-27. On a tile the fade and the factor are multiplied in another
//   order, with as many roundings.
// Its sum takes the product with the factor through a multiply-add where the still kernel rounds twice.
// Float heights: each pixel's own bound. Every term of a wave's |h_d − h_x| above is taken at its largest
// over the picture: θmax for the pixel's θ, fmax for its attenuation f, and on a tile 1 for its fade w. At a
// pixel at distance r, |θ| ≤ |k|·r + 2π + the shift's excess, and polynomialError is linear in θmax:
// perTheta·θmax + the rest, with perTheta = Σ|C_n|·(4n²u + n·e) (from δ and the reference's n·θ·e). Each
// wave's error there is f·(perTheta·(|k|·r + 2π + excess) + the rest + ΣC·(ρ_f + 2u)), and on a tile w times
// that plus f·ΣC·16u (the fade's own error, the product's rounding: |h| ≤ ΣC·f). The sums, the scale and
// the subnormal term stay at their largest. Far from a centre, where θ is large and gray levels are
// coarse, f is small; near a tile's edge w is: there float heights are small and their binary32 steps
// fine, and the scene's bound would leave many of them to the middle tier.
std::optional<Scene> PrepareScene(const WaveSettings& settings, Extended peak, int width, int height, int frame,
                                  bool forLoopKernel, const rain::RainFrame* rain) {
  // Settings with rain are taken only with the frame's drops.
  if (settings.xRain.drops > 0 && rain == nullptr) return std::nullopt;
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
  // Each wave's |h_d − h_x| at a pixel (the float kernel's bound): f·(w·(perRadius·r + atCentre) + ofFade).
  std::array<Extended, kWaveCount> perRadius{};
  std::array<Extended, kWaveCount> atCentre{};
  std::array<Extended, kWaveCount> ofFade{};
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
    wave.silent = amplitude == 0;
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
    const Extended levelDelta = 5 * u * thetaMax + 34 * u + 4 * u * shiftExcess + 0x1p-32L;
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
    // The float kernel's bound at a pixel (see above PrepareScene): the same terms, with the pixel's own
    // |k|·r + 2π + the shift's excess in place of θmax, its attenuation f in place of fmax, and on a tile
    // w times every term but the fade's own. polynomialError = perTheta·θmax + the rest.
    Extended perTheta = 0;
    for (std::size_t n = 0; n < 4; ++n) {
      const auto multiple = static_cast<Extended>(n + 1);
      perTheta += std::fabs(C[n]) * (multiple * multiple * 4 * u + multiple * e);
    }
    perRadius[i] = perTheta * std::fabs(k);
    atCentre[i] = perTheta * (reference::kTwoPi + shiftExcess) + (polynomialError - perTheta * thetaMax) +
                  coefficientSum * (factorError + 2 * u);
    ofFade[i] = scene.tile ? coefficientSum * 16 * u : Extended{0};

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
  if (settings.xRain.drops > 0) {
    // The drops add at most Σ|C_n| each, and no more than every drop at one pixel: the heights stay far
    // below the range with amplitudes of at most 10^6 (Σ|C_n| < 2^76, 2^20 drops).
    scene.rain = PrepareRainScene(*rain, heightBound);
    if (std::fabs(scale) * (heightBound + 0x1p96L) > kLargestHeight) return std::nullopt;
  }

  const auto toDouble = [&](Extended waveError) {
    const Extended bound = std::fabs(scale) * (waveError + (14 * u + 3 * e) * heightBound);
    return static_cast<double>(((1 + 0x1p-10L) * bound + 0x1p-1000L * (std::fabs(scale) + 1)) * (1 + 0x1p-40L));
  };
  scene.bound = toDouble(waveErrors);
  // The pixel's bound in the same form as toDouble's, as fractions of the scene's. The kernel's estimate of
  // f is within 2^-9 of it (approximations-inl.h, AttenuationEstimate) and its r and w within a few u of the
  // exact ones (w within 2^-40 absolutely: it stands for w + 2^-40); 1 + 2^-7 covers the estimate, and
  // the factor 1 + 2^-20 the kernel applies covers the rest, the roundings of these constants and of the
  // sum it forms.
  {
    const Extended perError = std::fabs(scale) * (1 + 0x1p-10L) * (1 + 0x1p-40L) / scene.bound;
    for (std::size_t i = 0; i < kWaveCount; ++i) {
      Wave& wave = scene.waves[i];
      wave.boundPerRadius = static_cast<double>(perRadius[i] * perError * (1 + 0x1p-7L));
      wave.boundAtCentre = static_cast<double>(atCentre[i] * perError * (1 + 0x1p-7L));
      wave.boundOfFade = static_cast<double>(ofFade[i] * perError * (1 + 0x1p-7L));
    }
    scene.boundFloor = static_cast<double>(
        ((1 + 0x1p-10L) * std::fabs(scale) * (14 * u + 3 * e) * heightBound + 0x1p-1000L * (std::fabs(scale) + 1)) *
        (1 + 0x1p-40L) / scene.bound);
  }
  scene.levelBound = toDouble(levelWaveErrors);
  scene.gain = gain * 128;
  scene.divisor = divisor;
  const Extended tileRounding = scene.tile ? 2 * e * heightBound : Extended{0};
  scene.extendedBound = std::fabs(scale) * (middleWaveErrors + 10 * e * heightBound + tileRounding) * (1 + 0x1p-20L);
  return scene;
}

}  // namespace heightfield::fast
