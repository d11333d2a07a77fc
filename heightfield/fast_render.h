#pragma once

// The fast path of Render: the height model in double precision, vectorized, on all cores, with a bound on
// its distance from the extended evaluation that decides, pixel by pixel, whether the double result fixes
// the gray level or the pixel must be computed the plain way (reference_pixel.h).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "heightfield/render_progress.h"
#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"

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
  // The same for the kernel of gray and 16-bit levels, which takes the cosine and the attenuation less
  // precisely (fast_kernel.cpp, LevelCosine and EstimatedInverseSqrt).
  double levelBound = 0;

  // The middle tier (ExtendedScaledHeight) for the pixels the double result leaves undecided.
  std::array<ExtendedWave, kWaveCount> extendedWaves{};
  Extended gain = 0;     // gain × 128, as the reference rounds it
  Extended divisor = 1;  // the peak when normalizing by a non-zero peak, else 1 (dividing by 1 is exact)
  // Every pixel within the kernel's limits (InsideKernelLimits) has |v_middle − v_extended| < extendedBound.
  Extended extendedBound = 0;
};

// The pixels RenderPixels left undecided in double, by the tier that decided them.
struct PixelTally {
  std::atomic<std::int64_t> middle{0};     // undecided in double, decided by the middle tier
  std::atomic<std::int64_t> reference{0};  // evaluated with the reference
};

// The scene's double constants and error bound, or nothing when the scene lies outside the ranges the
// bound is derived for (huge or tiny wavelengths, amplitudes, gains or peaks, centres beyond 2^24): such
// scenes are rendered with the reference alone, which also reproduces their faults.
// `frame` is the frame of a loop to render (0 ≤ frame < xFrames; 0 for the still picture). With
// `forLoopKernel` the bound also covers EvaluateLoopBlock's way to the frame's phase.
std::optional<Scene> PrepareScene(const WaveSettings& settings, Extended peak, int width, int height, int frame = 0,
                                  bool forLoopKernel = false);

// The most frames EvaluateLoopBlock takes at once.
inline constexpr int kMaxLoopFrames = 32;

// EvaluateBlock for `frames` (≤ kMaxLoopFrames) frames of one loop at once: scenes[f] (from PrepareScene
// with forLoopKernel) for frame f, whose samples go to samples[f] and whose undecided bits to
// undecided[f·height + y]. The scenes must differ only in the frame.
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, std::uint8_t* const* samples,
                       std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                       std::uint16_t* const* samples, std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, float* const* samples,
                       std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, double* const* samples,
                       std::size_t stride, std::uint64_t* undecided);

// The loop kernel's sine (for |t| ≤ 3π/2), element by element, for the test of its accuracy.
void VectorSine(const double* arguments, double* sines, std::size_t count);

// Sets the samples of a width x height field (row-major, already filled with BackgroundSample) as the
// reference would, in stripes of columns on all cores. Sample is std::uint8_t (gray levels), std::uint16_t
// (16-bit levels), float or double (heights); the reference conversions are in reference_pixel.h. Pixels
// the double result cannot decide are evaluated with the reference, in column order within each stripe; a
// fault there ends the rendering exactly as in the reference: the earliest faulting pixel in column order
// determines the error thrown, and it and every later pixel are left at the background. Progress is
// reported and cancel polled through `progress` once a stripe; a cancel leaves every sample at the
// background and throws RenderCancelled.
//
// Undecided pixels within the kernel's limits first go to the middle tier (ExtendedScaledHeight), whose far
// smaller bound decides all but a handful of them; only those and the pixels beyond the limits are
// evaluated with the reference. `tally`, when given, counts the pixels each tier decided.
template <class Sample>
void RenderPixels(const WaveSettings& settings, Extended peak, const Scene& scene, Sample* samples, int width,
                  int height, RenderProgress& progress, PixelTally* tally = nullptr);

// The first faulting pixel of a sampled view, and its fault.
struct SampledFault {
  int x = 0;
  int y = 0;
  numbers::FloatingPointFault fault{};
};

// RenderPixels for the texture pixels (columns[i], rows[j]) only, into samples[j·columns.size() + i]: each
// the sample RenderPixels would set there, bit for bit. Gives the first faulting one in the order of the
// columns, then the rows (the samples are then not all set), or nothing. Sample is std::uint8_t or double.
template <class Sample>
std::optional<SampledFault> RenderPixelsAt(const WaveSettings& settings, Extended peak, const Scene& scene,
                                           const std::vector<std::int32_t>& columns,
                                           const std::vector<std::int32_t>& rows, Sample* samples,
                                           RenderProgress& progress);

// A fault in frame `index` (of the frames given) of a loop rendered by RenderLoopPixels.
class LoopFrameFault : public std::exception {
 public:
  LoopFrameFault(int index, numbers::FloatingPointFault fault) : index_(index), fault_(fault) {}
  int index() const { return index_; }
  numbers::FloatingPointFault fault() const { return fault_; }
  const char* what() const noexcept override { return "a frame of the loop faulted"; }

 private:
  int index_;
  numbers::FloatingPointFault fault_;
};

// RenderPixels for several frames of one loop at once (scenes from PrepareScene with forLoopKernel, at
// most kMaxLoopFrames), through EvaluateLoopBlock: each frame's samples are those RenderPixels gives for
// its scene, bit for bit. Progress counts the pixels of every frame. On a fault, the first frame with one
// is left as RenderPixels leaves it and LoopFrameFault names it; the frames before it are complete, those
// after it are not to be used. A cancel leaves every frame at the background and throws RenderCancelled.
template <class Sample>
void RenderLoopPixels(const WaveSettings& settings, Extended peak, const std::vector<Scene>& scenes,
                      Sample* const* samples, int width, int height, RenderProgress& progress);

// True when pixel (x, y) lies within every wave's squaredDistanceLimit: the kernel evaluates it, and both
// of its bounds hold there.
bool InsideKernelLimits(const Scene& scene, int x, int y);

// The middle tier: the scaled height v of pixel (x, y) planned like the kernel but in Extended arithmetic
// (the reference's own r, θ, coefficients and attenuation base; one cosine a wave, by a polynomial, and
// the multiples by recurrences; 1/√ for the attenuation), about 20 times cheaper than the reference.
// Within the kernel's limits it lies within scene.extendedBound of the reference's v.
Extended ExtendedScaledHeight(const Scene& scene, int x, int y);

// The middle tier's cos θ, for the test of the accuracy its bound assumes: θ reduced by multiples of 2π,
// then the Taylor polynomial of degree 34. For |θ| ≤ 2^26 + 8.
Extended ExtendedCosine(Extended theta);

// Decides the sample of an Extended v known to lie within `bound` of the reference's: true, with `sample`
// set, when every value within `bound` of v (v included) gives the same sample, and for float samples none
// of them is 0, whose sign would be in doubt. Every conversion is monotonic, so the two ends decide.
template <class Sample>
bool DecideSample(Extended v, Extended bound, Sample& sample);

// The vector kernel: for rows 0..height-1 and columns x0..x0+columns-1 (columns ≤ 64) it stores the sample
// of each pixel into samples[y * stride + x] and sets bit x - x0 of undecided[y] where that sample is not
// decided (the stored sample is then meaningless). The kernel computes v in double for every kind, for
// gray and 16-bit levels with a less precise cosine and attenuation under scene.levelBound, for the others
// under scene.bound; the kinds differ otherwise only in their edges:
//   gray levels: the truncation and clamping edges, the integers n with 1 ≤ |n| ≤ 128;
//   16-bit levels: the multiples k/256 of v with |k| ≤ 32767, where floor(256·v) steps (the clamps add
//     none: below −32767/256 every v gives 0, from 32767/256 on every v gives 65535);
//   float heights: the binary32 rounding boundaries of v/128, the midpoints between adjacent binary32
//     values, 0 (the sign of the result) and the overflow threshold (2^128 − 2^103);
//   double heights: none; only pixels beyond the kernel's limits are undecided.
// Which texture pixels a block holds: by default columns x0 .. x0 + columns − 1 and rows 0 .. height − 1;
// a sampled view gives its own (columns[c] for the block's column c, rows[y] for its row y).
struct BlockCoordinates {
  const double* columns = nullptr;
  const std::int32_t* rows = nullptr;
};

void EvaluateBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                   std::size_t stride, std::uint64_t* undecided,
                   const BlockCoordinates& at = {});
void EvaluateBlock(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                   std::size_t stride, std::uint64_t* undecided,
                   const BlockCoordinates& at = {});
void EvaluateBlock(const Scene& scene, int x0, int columns, int height, float* samples, std::size_t stride,
                   std::uint64_t* undecided,
                   const BlockCoordinates& at = {});
void EvaluateBlock(const Scene& scene, int x0, int columns, int height, double* samples, std::size_t stride,
                   std::uint64_t* undecided,
                   const BlockCoordinates& at = {});

// EvaluateBlock for gray and 16-bit levels with the full-precision kernel of float heights, under
// scene.bound: for blocks where the level kernel leaves too many pixels to the middle tier.
void EvaluatePreciseBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                          std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at = {});
void EvaluatePreciseBlock(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                          std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at = {});

// The kernel's cosine (for |t| ≤ 3π/2; the kernel's reduced arguments lie within π + 2^-20), element by
// element: for the test of the accuracy the bound assumes of it.
void VectorCosine(const double* arguments, double* cosines, std::size_t count);

// The cosine and the estimated 1/√ of the kernel of gray and 16-bit levels, element by element, for the
// tests of the accuracy the level bound assumes: the cosine of any |θ| ≤ kMaxTheta, 1/√b for b ≥ 1/16.
void VectorLevelCosine(const double* arguments, double* cosines, std::size_t count);
void VectorInverseSqrtEstimate(const double* arguments, double* results, std::size_t count);

// Constants of the argument reduction, shared by the kernel and the bound. 2π = kTwoPiPart1 + kTwoPiPart2
// + kTwoPiPart3 to about 2^-110: the first two have at most 28 significant bits, so m·kTwoPiPart1 and
// m·kTwoPiPart2 are exact for |m| < 2^25, which |θ| ≤ kMaxTheta guarantees.
inline constexpr double kTwoPiPart1 = 0x1.921fb54p+2;
inline constexpr double kTwoPiPart2 = 0x1.10b461p-28;
inline constexpr double kTwoPiPart3 = 0x1.a62633145c06ep-56;
inline constexpr double kInverseTwoPi = 0x1.45f306dc9c883p-3;
inline constexpr double kMaxTheta = 0x1p26;

}  // namespace heightfield::fast
