#pragma once

#include <cstdint>
#include <vector>

#include "heightfield/height_map.h"

namespace heightfield {

// The height field as an artist judges a bump: lit by a light from the upper left. Each pixel's normal
// comes from central differences of `heights` (the borders take their own height for the missing
// neighbour), with the slopes times `strength` and divided by `spacing` (texture pixels between two
// neighbouring samples, so a view reduced or magnified shows the same relief); its brightness is the
// cosine to the light along (−1, 1, 1)/√3 (left, up, out of the picture), 0 where the surface faces away,
// as a gray level 0..255 rounded to nearest. A flat field is gray 147.
std::vector<std::uint8_t> ShadeRelief(const HeightMap<double>& heights, double spacing, double strength);

}  // namespace heightfield
