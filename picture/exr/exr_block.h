#pragma once

// A ZIP-compressed EXR block's bytes as they go to the compressor, and the slices of them the writer tries
// first: apart from the writer so that what measures its compression (bench/deflate_bench.cpp) deflates
// the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace exr_block {

// ZIP compression keeps 16 rows a block.
constexpr int kRows = 16;

// Writes the 4 * `count` bytes that stand for `count` float samples (a block's rows, one after the other)
// in a ZIP-compressed block, before compression: OpenEXR's preparation of the samples' little-endian bytes.
// A reader undoes exactly this, so it is OpenEXR's to the byte.
void Prepare(const float* samples, std::size_t count, std::uint8_t* out);

// A block of at least kTriedBytes prepared bytes is first deflated on two slices of kTrialSliceBytes, one
// at the start of each half (the low and the high bytes of its samples), to learn whether the whole is
// worth deflating; a smaller one costs too little to be worth the trial.
constexpr std::size_t kTrialSliceBytes = std::size_t{16} << 10;
constexpr std::size_t kTriedBytes = 8 * kTrialSliceBytes;

// Where the trial's slices start in a block of `raw` prepared bytes.
constexpr std::array<std::size_t, 2> TrialSlices(std::size_t raw) { return {0, (raw + 1) / 2}; }

}  // namespace exr_block
