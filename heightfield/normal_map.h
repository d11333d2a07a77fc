#pragma once

#include <cstdint>

#include "heightfield/height_map.h"

namespace heightfield {

// Which way a normal map's green channel points. Tools and engines split on it: OpenGL-style maps store
// "up" in the picture as green rising, DirectX-style maps as green falling. Red (right) and blue (out of
// the picture) are the same in both.
enum class NormalConvention { OpenGl, DirectX };

// What a normal map takes for the neighbours the border pixels lack: the border pixel itself, or, for a
// tile, the pixel across the opposite edge, so the map repeats without a seam as the heights do.
enum class NormalEdges { Clamp, Wrap };

// Fills `rgb` with row `y` of the normal map of `heights`: width · 3 bytes, R, G, B for each pixel from the
// left. Requires 0 <= y < heights.height and width · height samples in the map.
//
// With h the height of a pixel (x to the right, y downward) and s the strength, the slopes are central
// differences, the edge pixel standing in for its missing neighbour at the borders (so a border pixel gets
// the one-sided difference, halved):
//   gx = s · (h(x+1, y) − h(x−1, y)) / 2,   gy = s · (h(x, y+1) − h(x, y−1)) / 2,
// each evaluated left to right in double. The normal is the unit vector along
//   (−gx,  gy, 1) for OpenGl      (−gx, −gy, 1) for DirectX,
// and each component n becomes the byte round(255 · (n + 1) / 2), halves away from zero, within 0..255.
// A flat field is (128, 128, 255) everywhere.
//
// Heights that are not ordinary numbers still give a normal, never a fault:
//   - the vector is scaled by its largest component before it is normalized, so slopes up to the largest
//     double lose nothing to overflow;
//   - an infinite slope (an infinite height beside a finite one, a difference or product that overflows)
//     makes the normal lie flat along its axis: ±1 there, 0 elsewhere; when both slopes are infinite the
//     normal is the diagonal between them, (±1/√2, ±1/√2, 0);
//   - a slope that is NaN (a NaN height among the neighbours, ∞ − ∞, 0 · ∞) counts as 0: nothing is known
//     of the relief along that axis, so that axis is drawn flat. A pixel whose slopes are both unknown is
//     (128, 128, 255).
//
// `strength` scales the relief and may be any finite value: 0 gives a flat map, a negative strength turns
// hills into valleys. A strength that is not finite throws std::invalid_argument.
// With NormalEdges::Wrap every pixel takes the central difference, its neighbours taken modulo the size.
void NormalMapRow(const HeightMap<double>& heights, int y, double strength, NormalConvention convention,
                  std::uint8_t* rgb, NormalEdges edges = NormalEdges::Clamp);

}  // namespace heightfield
