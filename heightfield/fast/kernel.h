#pragma once

// The vector kernel of the fast path: blocks of up to 64 columns in double, compiled once per SIMD target
// (kernel.cpp) and chosen at run time.

#include <cstddef>
#include <cstdint>

#include "heightfield/fast/scene.h"

namespace heightfield::fast {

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

// The most frames EvaluateLoopBlock takes at once.
inline constexpr int kMaxLoopFrames = 32;

// EvaluateBlock for `frames` (≤ kMaxLoopFrames) frames of one loop at once: scenes[f] (from PrepareScene
// with forLoopKernel) for frame f, whose samples go to samples[f] and whose undecided bits to
// undecided[f·height + y]. The scenes must differ only in the frame. The frames must hold the background
// sample (of a zero v): where every wave is silent the samples are left as they are, and only the pixels
// left open are marked.
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, std::uint8_t* const* samples,
                       std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height,
                       std::uint16_t* const* samples, std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, float* const* samples,
                       std::size_t stride, std::uint64_t* undecided);
void EvaluateLoopBlock(const Scene* scenes, int frames, int x0, int columns, int height, double* const* samples,
                       std::size_t stride, std::uint64_t* undecided);

// A drop's table for the rain pass (rain_pass.cpp, DropHeight): for d² = first + i, i < count, state[i]
// is 1 where the drop is absent, 2 where present, with its double height at height[i] (+0 elsewhere), and
// 3 where its presence is left to the reference.
void EvaluateDropTable(const RainScene& rain, const RainDrop& drop, std::int64_t first, std::size_t count,
                       std::uint8_t* state, double* height);
// The same at the `count` d² that `squares` lists only, each at index d² − first.
void EvaluateDropTableAt(const RainScene& rain, const RainDrop& drop, std::int64_t first, const double* squares,
                         std::size_t count, std::uint8_t* state, double* height);

// One row of a block in the rain pass (rain_pass.cpp): the cells of columns 0 .. columns − 1 (at most 64)
// hold, for the pixels of `touched` (bit c for column c), the sum of the present drops' double heights and
// the sum of their error bounds, of at most `drops` drops at any one pixel; the waves' v is `waves` (null:
// +0 at every column). Pixels of `open` are left undecided. The row's samples are row y of the caller's.
struct RainRow {
  const double* waves = nullptr;
  double* sums = nullptr;
  double* errors = nullptr;
  double drops = 0;
  std::uint64_t touched = 0;
  std::uint64_t open = 0;
  int y = 0;
  std::uint64_t left = 0;  // set by DecideRainRows
};

// The terms of a rain pixel's bound: with at most n present drops whose errors sum to E,
// |v_double − v_extended| ≤ base + absoluteScale·(E + (n + 8)·unit·(wavesHeight + n·dropMagnitude))
// (rain_pass.cpp).
struct RainBound {
  double scale = 0;
  double base = 0;
  double absoluteScale = 0;
  double dropMagnitude = 0;
  double wavesHeight = 0;
  double unit = 0;
};

// For each of the `count` rows, the sample of each pixel of row.touched, v = waves + scale·sum under its
// own bound, stored at samples[row.y·stride + c] where decided; row.left is set to the touched columns
// left undecided (their samples untouched), those of row.open among them. The touched cells go back to 0.
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint8_t* samples,
                    std::size_t stride);
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, std::uint16_t* samples,
                    std::size_t stride);
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, float* samples,
                    std::size_t stride);
void DecideRainRows(const RainBound& bound, RainRow* rows, std::size_t count, int columns, double* samples,
                    std::size_t stride);

}  // namespace heightfield::fast
