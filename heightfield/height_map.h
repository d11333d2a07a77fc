#pragma once

#include <cstddef>

#include "heightfield/picture_memory.h"

namespace heightfield {

// A height field sampled one value a pixel: 16-bit levels or heights in float or double. Stored row by row
// from the top left, without padding, like GrayPicture; a 0 x 0 map has no samples.
template <class Sample>
struct HeightMap {
  int width = 0;
  int height = 0;
  PictureSamples<Sample> samples;

  Sample at(int x, int y) const {
    return samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

}  // namespace heightfield
