#pragma once

// A scene as the fast path takes it: each wave's constants in double for the vector kernel (kernel.cpp)
// and in Extended for the middle tier (middle_tier.h), and the bounds on their distance from the extended
// evaluation. PrepareScene derives the bounds (scene.cpp) from the operations of the kernel's
// approximations (approximations-inl.h), its sample kinds (sample_lanes-inl.h), its block and loop kernels
// (block_kernel-inl.h, loop_kernel-inl.h) and the middle tier (middle_tier.cpp): change one of those and
// the bound must be derived again.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "heightfield/wave_settings.h"

namespace heightfield::rain {
class RainFrame;
}

namespace heightfield::fast {

// One wave's constants in double, derived from the Extended values the reference computes.
struct Wave {
  double centreX = 0;
  double centreY = 0;
  // k = 2π / λ as the reference rounds it to Extended, split so that kHigh + kLow equals it exactly.
  double kHigh = 0;
  double kLow = 0;
  double shift = 0;              // 2π·φ
  // cos and sin of the extended shift, rounded to double: the loop kernel's way to the frame's phase.
  double cosShift = 1;
  double sinShift = 0;
  double inverseWaveLength = 0;  // 1 / λ, for the attenuation base 1 + r / λ
  // The wave height C_1·cos θ + C_2·cos 2θ + C_3·cos 3θ + C_4·cos 4θ as a polynomial in c = cos θ: the
  // coefficients of c^0 .. c^4 (cos nθ is the Chebyshev polynomial T_n of c).
  std::array<double, 5> power{};
  // Amplitude 0: every coefficient of the wave height is a zero, so wherever the reference evaluates the
  // wave (within the distance limit) its height is a zero, and that zero is +0. The four terms are zeros
  // with the signs of cos θ, cos 2θ, −cos 3θ·sign(A) and cos 4θ times sign(A) for the first (A = ±0;
  // the other coefficients are +0), and their sum is −0 only if all four are −0. For A = +0 that needs
  // cos θ, cos 2θ and cos 4θ negative, which puts |cos θ| in (0.38, 0.71), where cos 3θ = cos θ·(4cos²θ − 3)
  // is positive and at least 0.38: the reference's cosl(3θ), of 3θ rounded, cannot be negative below
  // |θ| ≈ 10^18, far beyond any θ the settings give. For A = −0 likewise (cos θ positive, cos 2θ and cos 4θ
  // negative, cos 3θ then negative). A positive attenuation or fade keeps +0. The kernel tests the
  // distance limit and adds nothing, which leaves every sum as it was (a sum of the kernel starts at +0 and
  // is never −0): the reference's sum of silent waves is +0, as the kernel's.
  bool silent = false;
  // The wave's share of a float pixel's own bound, as a fraction of the scene's `bound` (PrepareScene): at
  // distance r, with attenuation f and fade w (1 off a tile), f·(w·(boundPerRadius·r + boundAtCentre) +
  // boundOfFade). An estimate of f a little above it may stand in for f.
  double boundPerRadius = 0;
  double boundAtCentre = 0;
  double boundOfFade = 0;
  // Pixels whose squared distance exceeds this go to the reference: beyond it the attenuation base of a
  // negative wavelength nears 0 (or faults), or θ leaves the range the argument reduction is exact for.
  double squaredDistanceLimit = 0;
};

// One wave's constants in Extended, for the middle tier: the values the reference forms, bit for bit.
struct ExtendedWave {
  std::int64_t centreX = 0;
  std::int64_t centreY = 0;
  Extended waveLength = 0;
  Extended k = 0;      // 2π / λ
  Extended shift = 0;  // 2π·φ
  std::array<Extended, 4> coefficient{};
};

// One present drop of a frame in double, for the rain pass (rain_pass.cpp), from the Extended values the
// reference forms.
struct RainDrop {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int64_t reach = 0;  // ⌊F⌋ + 1: no pixel with |dx| or |dy| at least this far is reached
  double front = 0;        // F
  double fade = 0;         // w_t
  // The packet's height polynomial in c = cos θ, coefficients of c^0 .. c^4, as a wave's.
  std::array<double, 5> power{};
  double error = 0;      // bound on |h_double − h_extended| wherever the pass takes the drop as present
  double magnitude = 0;  // Σ|C_n|, a bound on |h| on both sides
};

// A frame's rain as the fast path takes it. `frame` is the reference's own (for the pixels left to it),
// which must outlive every scene that holds this.
struct RainScene {
  const rain::RainFrame* frame = nullptr;
  double packetWidth = 0;  // W
  double waveNumber = 0;   // k
  double wavesHeight = 0;  // H: |the four waves' sum| ≤ H on both sides
  std::vector<RainDrop> drops;
  // The largest magnitude of the drops: a pixel's bound takes it for each drop that may be present there.
  double largestMagnitude = 0;
  // The drops by their row, for the rain pass: drops taken in this order touch neighbouring rows of a
  // block one after the other, which keeps its cells in cache.
  std::vector<std::uint32_t> byRow;
};

struct Scene {
  // Which frame of a loop, and whether on a tile of side `side` (reference_pixel.h, WaveHeight). On a tile
  // the waves' double centres are held modulo the side.
  int frame = 0;
  bool tile = false;
  int side = 0;
  std::array<Wave, kWaveCount> waves{};
  double scale = 0;  // (gain × 128) / peak when normalizing by a non-zero peak, else gain × 128
  // Every pixel the fast path decides has |v_double − v_extended| < bound: a gray level is taken from the
  // double result only where no truncation or clamping edge lies within `bound` of it.
  double bound = 0;
  // A float pixel's own bound is `bound` times boundFloor plus each audible wave's share (Wave), times
  // 1 + 2^-20 for the roundings of that sum, and never more than `bound`: the terms that grow with θ and
  // the attenuation and fade are taken at the pixel instead of at their largest.
  double boundFloor = 1;
  // The same for the kernel of gray and 16-bit levels, which takes the cosine and the attenuation less
  // precisely (approximations-inl.h, LevelCosine and EstimatedInverseSqrt).
  double levelBound = 0;

  // The middle tier (ExtendedScaledHeight) for the pixels the double result leaves undecided.
  std::array<ExtendedWave, kWaveCount> extendedWaves{};
  Extended gain = 0;     // gain × 128, as the reference rounds it
  Extended divisor = 1;  // the peak when normalizing by a non-zero peak, else 1 (dividing by 1 is exact)
  // Every pixel within the kernel's limits (InsideKernelLimits) has |v_middle − v_extended| < extendedBound.
  Extended extendedBound = 0;

  // With rain, its drops in this frame (the waves' constants above leave them out); else null.
  std::shared_ptr<const RainScene> rain;
};

// Whether some wave of the scene is not silent.
inline bool AnyAudibleWave(const Scene& scene) {
  for (const Wave& wave : scene.waves) {
    if (!wave.silent) return true;
  }
  return false;
}

// The scene's double constants and error bound, or nothing when the scene lies outside the ranges the
// bound is derived for (huge or tiny wavelengths, amplitudes, gains or peaks, centres beyond 2^24): such
// scenes are rendered with the reference alone, which also reproduces their faults.
// `frame` is the frame of a loop to render (0 ≤ frame < xFrames; 0 for the still picture). With
// `forLoopKernel` the bound also covers EvaluateLoopBlock's way to the frame's phase. Settings with rain
// need `rain`, that frame's drops (kept alive while the scene is used); without it there is no scene.
std::optional<Scene> PrepareScene(const WaveSettings& settings, Extended peak, int width, int height, int frame = 0,
                                  bool forLoopKernel = false, const rain::RainFrame* rain = nullptr);

// Constants of the argument reduction, shared by the kernel and the bound. 2π = kTwoPiPart1 + kTwoPiPart2
// + kTwoPiPart3 to about 2^-110: the first two have at most 28 significant bits, so m·kTwoPiPart1 and
// m·kTwoPiPart2 are exact for |m| < 2^25, which |θ| ≤ kMaxTheta guarantees.
inline constexpr double kTwoPiPart1 = 0x1.921fb54p+2;
inline constexpr double kTwoPiPart2 = 0x1.10b461p-28;
inline constexpr double kTwoPiPart3 = 0x1.a62633145c06ep-56;
inline constexpr double kInverseTwoPi = 0x1.45f306dc9c883p-3;
inline constexpr double kMaxTheta = 0x1p26;

}  // namespace heightfield::fast
