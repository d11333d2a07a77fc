#pragma once

#include <cstddef>

// Samples as the caller holds them, for the encoders of 16-bit and floating-point height fields: `height`
// rows of `width` samples each, row after row from the top, without padding. Not owned: the samples must
// outlive the call they are passed to.
template <class Sample>
struct SampleRows {
  int width = 0;
  int height = 0;
  const Sample* samples = nullptr;

  const Sample* row(int y) const {
    return samples + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};
