#pragma once

// Deflate blocks of stored bytes and runs: every run of at least kShortestRun equal bytes is coded as the
// byte and copies of it (deflate's copies at distance 1, in fixed-code blocks), and all the rest is stored
// as it is. It compresses nothing else, and runs at the speed of copying: for bytes that are noise apart
// from their runs (float heights' low bytes, where a tile has faded them to zero), where deflate's search
// finds little but the runs and costs many times as long.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace run_deflate {

constexpr std::size_t kShortestRun = 32;

// Bytes within runs of at least kShortestRun equal bytes in `data`.
std::size_t RunBytes(const std::uint8_t* data, std::size_t size);

// Appends `data` to the raw deflate stream in `out` as blocks, none of them final, ending on a byte
// boundary: another deflater's pieces (joinable_deflater.h, sample_deflater.h) or more of these can follow.
void AppendBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Ends the raw deflate stream in `out` (at a byte boundary) with an empty final block.
void AppendEnd(std::vector<std::uint8_t>& out);

// A zlib stream's two header bytes.
void AppendZlibHeader(std::vector<std::uint8_t>& out);

// Ends a zlib stream whose deflate blocks hold `data`: AppendEnd, then the Adler-32 of `data`.
void AppendZlibEnd(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Appends `data` to `out` as a whole zlib stream: AppendZlibHeader, AppendBlocks, AppendZlibEnd.
void AppendZlib(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

// Whether `runCoded` bytes of runs and stored bytes are worth taking over `deflated` bytes of deflate for
// the same data: when they are at most 5 % more. Coding runs takes a fraction of deflate's time, and where
// the data is noise beside its runs (a tile's faded heights), the runs are all deflate finds.
bool RunsComeClose(std::size_t runCoded, std::size_t deflated);

// Whether `inRuns` bytes of runs (RunBytes) make `size` bytes mostly runs: three quarters of them or more.
// libdeflate's fastest level finds long runs slowly, and the loops' writers give such data its next level.
bool MostlyRuns(std::size_t inRuns, std::size_t size);

}  // namespace run_deflate
