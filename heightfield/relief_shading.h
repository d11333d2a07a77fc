#pragma once

#include <cstdint>

namespace heightfield {

// The height field as an artist judges a bump: lit by a light from the upper left. `gx` is the slope to
// the right and `gy` the slope upward (toward row 0), in height per texture pixel times the strength; the
// surface's normal lies along (−gx, −gy, 1), and the brightness is its cosine to the light along
// (−1, 1, 1)/√3 (left, up, out of the picture), 0 where the surface faces away, as a gray level 0..255
// rounded to nearest. A flat surface is gray 147; a slope that is not finite counts as flat.
std::uint8_t ReliefGray(double gx, double gy);

}  // namespace heightfield
