#pragma once

// The drops in the fast path: for a block of the picture, the heights of the present drops that reach its
// pixels, added in double to the waves' v, and the sample of each pixel decided under a bound of its own.
// Pixels no drop reaches keep what the wave kernel gave them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "heightfield/fast/kernel.h"
#include "heightfield/fast/scene.h"
#include "heightfield/wave_settings.h"

namespace heightfield::fast {

// The present drops of `frame` in double with their error bounds; `wavesHeight` bounds the four waves'
// sum (H in scene.cpp).
std::shared_ptr<const RainScene> PrepareRainScene(const rain::RainFrame& frame, Extended wavesHeight);

// The double evaluation of one present drop's height at squared distance `d2` from its centre: false where
// the double result cannot tell whether the drop is present there (−W < ρ ≤ 0 in the reference); else
// `present` says whether it is, and where it is, `height` is its h within drop.error of the reference's.
bool DropHeight(const RainScene& rain, const RainDrop& drop, std::int64_t d2, bool& present, double& height);

// Room for one thread's rain pass, which takes a block a band of rows at a time: each cell (the band's row
// r, column c at r·64 + c) sums the heights of the drops present there and their error bounds, and each
// row counts the drops that reach it; all are 0 between bands. A row's touched bits name the cells some drop is present at or undecided at, its open bits those
// where some drop's presence is undecided. A drop's table holds its height for each d² the band's pixels
// can have, evaluated at the sums of two squares only.
struct RainWorkspace {
  std::vector<double> sum;
  std::vector<double> errors;
  std::vector<double> drops;
  std::vector<std::uint64_t> touched;
  std::vector<std::uint64_t> open;
  std::vector<std::uint8_t> tableState;
  std::vector<double> tableHeight;
  std::vector<double> squares;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> textureRows;
  std::vector<double> columnCoordinates;
  std::vector<double> waves;
  std::vector<std::uint64_t> wavesOpen;
  std::vector<RainRow> decide;
};

// After the wave kernel has set the samples and undecided bits of columns x0 .. x0 + columns − 1 (at most
// 64) and rows 0 .. height − 1: the pixels some drop reaches get the sample of the waves plus the drops,
// where the double result decides it; the others of them are marked undecided and in `rainy` (bit x − x0
// of rainy[y]), for the reference evaluation with the drops. A sampled view gives the texture pixels
// its block holds (columns[x0 + c] for the block's column c, rows[y] for its row y), as EvaluateBlock's
// BlockCoordinates but with the columns as integers.
struct SampledPixels {
  const std::int32_t* columns = nullptr;
  const std::int32_t* rows = nullptr;
};
template <class Sample>
void AddRain(const Scene& scene, int x0, int columns, int height, Sample* samples, std::size_t stride,
             std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace,
             const SampledPixels& sampled = {});

}  // namespace heightfield::fast
