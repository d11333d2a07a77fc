// The vector kernel of the fast path, compiled once per SIMD target and chosen at run time: the entry
// points of each target, and the dispatch to the best one the processor supports. The kernels themselves
// are in block_kernel-inl.h and loop_kernel-inl.h, their approximations in approximations-inl.h and the
// sample kinds in sample_lanes-inl.h.
//
// Every operation of those is one the error bounds in scene.cpp account for, in their order; change one
// and the bound must be derived again. Fused multiply-adds (on targets that have them) round once where
// the bound counts two roundings, so the bound covers both.

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the source named here again for each further SIMD target, with
// HWY_TARGET and HWY_NAMESPACE changed on every pass, so the path must follow this source if it is
// moved or renamed. The include of foreach_target.h has to stay ahead of highway.h and of the
// -inl.h headers that pull it in.
#define HWY_TARGET_INCLUDE "heightfield/fast/kernel.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <cstddef>
#include <cstdint>

#include "heightfield/fast/approximations-inl.h"
#include "heightfield/fast/block_kernel-inl.h"
#include "heightfield/fast/kernel.h"
#include "heightfield/fast/loop_kernel-inl.h"
#include "heightfield/fast/rain_lanes-inl.h"
#include "heightfield/fast/testing.h"
#include "hwy/highway.h"

// From here to HWY_AFTER_NAMESPACE the compiler may use the current target's instructions. The
// includes stay above it, so that ordinary library headers are not compiled for a processor that
// may not be present. The namespace below has a different name on each pass, which keeps equally
// named functions of different targets apart.
HWY_BEFORE_NAMESPACE();
namespace heightfield::fast::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The sample kind is deduced from `samples`, so this wrapper only turns a template into a plain
// function with an address to export. Each samples[f] points at column 0 of the frame, not at the
// block: the kernel adds y·stride + x0 itself. `undecided` needs frames·height words; with a
// height of 64, row 5 of frame 2 is word 2·64 + 5 = 133.
void EvaluateGrayLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                           std::uint8_t* const* samples, std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}
// The stride counts samples, not bytes, since the kernel adds it to a typed pointer: a stride of
// 1000 moves 2000 bytes down a row here.
void Evaluate16LoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                         std::uint16_t* const* samples, std::size_t stride, std::uint64_t* undecided) {
  EvaluateLoopBlockOf(scenes, frames, x0, columns, height, samples, stride, undecided);
}
// Unlike the integer kinds, float and double frames may be written even where every wave is
// silent: a negative scale turns the zero into −0, which differs from a background of +0.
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
  // The lane count is asked for at run time because on some targets it is not a compile-time
  // constant.
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  // Comparing i + lanes with count, not i with count − lanes, avoids unsigned wrap-around when
  // count is below one vector. With 4 lanes and a count of 10, i = 0 and 4 cover arguments 0 to 7,
  // and 8 and 9 are left to the next loop. Loads and stores are unaligned, so the caller's arrays
  // need no special alignment.
  for (; i + lanes <= count; i += lanes) hn::StoreU(function(d, hn::LoadU(d, arguments + i)), d, results + i);
  for (; i < count; ++i) {
    // Sized for the largest vector the target can have, as the store below writes a whole vector
    // although one result is wanted.
    HWY_ALIGN double lane[HWY_MAX_BYTES / sizeof(double)];
    // Filling the vector with one argument avoids reading past the end of the input, and sends the
    // remainder through the same vector function as the rest, so the tests measure no separate
    // scalar version.
    hn::Store(function(d, hn::Set(d, arguments[i])), d, lane);
    results[i] = lane[0];
  }
}

// No reduction happens here, so arguments must already be reduced. The loop kernel passes
// ReducedSine what is left after subtracting the nearest multiple of 2π: for θ = 7 that multiple
// is 1, leaving about 0.717.
void VectorSineForTarget(const double* arguments, double* sines, std::size_t count) {
  Elementwise(arguments, sines, count, [](auto d, auto v) { return ReducedSine(d, v); });
}

// `at` has no default here, because a call through a function pointer cannot use one. The default
// in kernel.h is filled in at the public overload and handed on explicitly.
void EvaluateGrayBlock(const Scene& scene, int x0, int columns, int height, std::uint8_t* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}
void Evaluate16Block(const Scene& scene, int x0, int columns, int height, std::uint16_t* samples,
                       std::size_t stride, std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlockOf(scene, x0, columns, height, samples, stride, undecided, at);
}
// The sample kind is spelled out because the flag after it cannot be deduced. False replaces the
// level kernel's cheaper cosine and attenuation with the full-precision ones, judged under
// scene.bound instead of scene.levelBound.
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

// The estimate is written out with no refinement added, so the results show its whole error.
void VectorInverseSqrtEstimateForTarget(const double* arguments, double* results, std::size_t count) {
  Elementwise(arguments, results, count, [](auto d, auto v) { return EstimatedInverseSqrt(d, v); });
}

void VectorAttenuationEstimateForTarget(const double* arguments, double* results, std::size_t count) {
  Elementwise(arguments, results, count, [](auto d, auto v) { return AttenuationEstimate(d, v); });
}

void VectorCosineForTarget(const double* arguments, double* cosines, std::size_t count) {
  Elementwise(arguments, cosines, count, [](auto d, auto v) { return ReducedCosine(d, v); });
}

// HWY_TARGET is a constant of the current pass, so each target's copy returns its own value.
std::int64_t KernelTargetForTarget() { return HWY_TARGET; }

// One entry point serves both public forms: a null `squares` means the consecutive d² from
// `first`, otherwise the listed ones. `count` is then the length of the list, not of the table:
// with first = 100 and squares 103 and 110, the entries concerned are 3 and 10, so the arrays must
// reach the largest d² − first.
void EvaluateDropTableForTarget(const RainScene& rain, const RainDrop& drop, std::int64_t first, const double* squares,
                                std::size_t count, std::uint8_t* state, double* height) {
  DropTableOf(rain, drop, first, squares, count, state, height);
}

// The rows are both input and output: `left` is set and the touched cells of the sums and errors
// return to 0. Deciding the same rows again without refilling them would therefore work on empty
// cells.
void DecideGrayRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint8_t* samples,
                    std::size_t stride) {
  DecideRainRowsOf(bound, rows, count, columns, samples, stride);
}
void Decide16RainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint16_t* samples,
                    std::size_t stride) {
  DecideRainRowsOf(bound, rows, count, columns, samples, stride);
}
void DecideFloatRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, float* samples,
                    std::size_t stride) {
  DecideRainRowsOf(bound, rows, count, columns, samples, stride);
}
void DecideDoubleRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, double* samples,
                    std::size_t stride) {
  DecideRainRowsOf(bound, rows, count, columns, samples, stride);
}

}  // namespace heightfield::fast::HWY_NAMESPACE
// Ends the target's instruction set, so the dispatchers below are built for the baseline and can
// run before a target has been chosen.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace heightfield::fast {

// Each export builds a table of one function's addresses, an entry per compiled target. It needs a
// name with a single meaning, which is why the per-target functions are named by sample kind while
// the public ones are overloads. A new entry point needs its per-target function, an export here
// and a dispatcher below.
HWY_EXPORT(EvaluateGrayBlock);
HWY_EXPORT(Evaluate16Block);
HWY_EXPORT(EvaluatePreciseGrayBlock);
HWY_EXPORT(EvaluatePrecise16Block);
HWY_EXPORT(EvaluateFloatBlock);
HWY_EXPORT(EvaluateDoubleBlock);
HWY_EXPORT(VectorCosineForTarget);
HWY_EXPORT(VectorLevelCosineForTarget);
HWY_EXPORT(VectorInverseSqrtEstimateForTarget);
HWY_EXPORT(VectorAttenuationEstimateForTarget);
HWY_EXPORT(VectorSineForTarget);
HWY_EXPORT(EvaluateGrayLoopBlock);
HWY_EXPORT(Evaluate16LoopBlock);
HWY_EXPORT(EvaluateFloatLoopBlock);
HWY_EXPORT(EvaluateDoubleLoopBlock);
HWY_EXPORT(KernelTargetForTarget);
HWY_EXPORT(EvaluateDropTableForTarget);
HWY_EXPORT(DecideGrayRainRows);
HWY_EXPORT(Decide16RainRows);
HWY_EXPORT(DecideFloatRainRows);
HWY_EXPORT(DecideDoubleRainRows);

// The null stands for the consecutive form, so entry i belongs to d² = first + i.
void EvaluateDropTable(const RainScene& rain, const RainDrop& drop, std::int64_t first, std::size_t count,
                       std::uint8_t* state, double* height) {
  HWY_DYNAMIC_DISPATCH(EvaluateDropTableForTarget)(rain, drop, first, nullptr, count, state, height);
}

void EvaluateDropTableAt(const RainScene& rain, const RainDrop& drop, std::int64_t first, const double* squares,
                         std::size_t count, std::uint8_t* state, double* height) {
  HWY_DYNAMIC_DISPATCH(EvaluateDropTableForTarget)(rain, drop, first, squares, count, state, height);
}

// The type of `samples` alone picks the overload, and with it the edges a value is tested against.
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint8_t* samples,
                    std::size_t stride) {
  HWY_DYNAMIC_DISPATCH(DecideGrayRainRows)(bound, rows, count, columns, samples, stride);
}
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint16_t* samples,
                    std::size_t stride) {
  HWY_DYNAMIC_DISPATCH(Decide16RainRows)(bound, rows, count, columns, samples, stride);
}
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, float* samples,
                    std::size_t stride) {
  HWY_DYNAMIC_DISPATCH(DecideFloatRainRows)(bound, rows, count, columns, samples, stride);
}
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, double* samples,
                    std::size_t stride) {
  HWY_DYNAMIC_DISPATCH(DecideDoubleRainRows)(bound, rows, count, columns, samples, stride);
}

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

// Runs the version for the target chosen on this processor, so a test run says nothing about the
// accuracy of the other targets.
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

void VectorAttenuationEstimate(const double* arguments, double* results, std::size_t count) {
  HWY_DYNAMIC_DISPATCH(VectorAttenuationEstimateForTarget)(arguments, results, count);
}

// Has to go through the dispatch: reading HWY_TARGET directly at this point would give the
// baseline target, not the one the kernels run on.
std::int64_t KernelTarget() { return HWY_DYNAMIC_DISPATCH(KernelTargetForTarget)(); }

}  // namespace heightfield::fast
#endif  // HWY_ONCE
