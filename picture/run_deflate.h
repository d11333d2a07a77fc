#pragma once

// A zlib stream made of stored blocks and runs: every run of at least kShortestRun equal bytes is coded as
// the byte and copies of it (deflate's length-258 copies at distance 1, in fixed-code blocks), and all the
// rest is stored as it is. It compresses nothing else, and runs at the speed of copying: for data that is
// noise apart from its runs (float heights where a tile has faded them to zero), where deflate's search
// finds little but the runs and costs a hundred times as long.

#include <cstddef>
#include <cstdint>

namespace run_deflate {

constexpr std::size_t kShortestRun = 32;

// Bytes within runs of at least kShortestRun equal bytes in `data`.
std::size_t RunBytes(const std::uint8_t* data, std::size_t size);

// Writes `data` as a zlib stream to `out` and returns its length, or 0 when it would not fit in `capacity`.
std::size_t Compress(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t capacity);

}  // namespace run_deflate
