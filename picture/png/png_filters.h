#pragma once

// The PNG row filters (None, Sub, Up, Average, Paeth) and the usual adaptive choice among them.

#include <cstddef>
#include <cstdint>

namespace png_stream {

// Writes the filter-type byte and the filtered row `cur` (n bytes; `prev` is the raw row above it, zeros
// above the first row) whose absolute sum is least: the sum of its bytes read as signed numbers, made
// positive. `scratch` holds 4 rows.
using AdaptiveFilter = void (*)(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                                std::uint8_t* scratch);

// The adaptive filter for pixels of 1, 2 or 3 bytes.
AdaptiveFilter AdaptiveFor(int bytesPerPixel);

// The PNG filter types.
enum class FilterType : std::uint8_t { None, Sub, Up, Average, Paeth };
constexpr int kFilterTypes = 5;

// Writes the filter-type byte `type` and the row `cur` filtered with it (n bytes; `prev` as above).
using FixedFilter = void (*)(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out);

// Filter `type` for pixels of 1, 2 or 3 bytes.
FixedFilter FixedFor(FilterType type, int bytesPerPixel);

}  // namespace png_stream
