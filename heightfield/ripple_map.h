#pragma once

// The ripple map: the rain as a real-time engine plays it. Each pixel says where it lies within its drop,
// which way is outward and when the drop lands; a few shader lines (ripple_shader.h) turn that into the
// rings at any time. Defined to the last bit like the rest of the rain (rain.h).
//
// The map holds the kept drops of the rain with overlap taken as off (rain::KeptDrops), with Tile as set.
// With Rmax = radius × (1 + variation), for pixel (x, y) and the kept drop j with d² < R_j × R_j (dx = X − x,
// dy = Y − y, to the nearest image on a tile, d² = dx² + dy² exactly; at most one drop), each channel in
// Extended and rounded once to the map's depth:
//   R = R_j / Rmax                         the drop's own radius, as a fraction of the largest;
//   G = 0.5 + 0.5 × ((x − X) / Rmax)       the pixel's offset from the centre, +x right,
//   B = 0.5 + 0.5 × ((y − Y) / Rmax)       +y down (one division, one multiplication, one addition each);
//   A = m / 2^32                           the drop's birth, the time of the loop at which it lands.
// A pixel no kept drop covers holds R = 0, G = 1, B = 0.5, A = 0: a drop of radius 0 one Rmax away, which
// shows nothing. Depths: 8 and 16 bits (the integer nearest to c × 255 or c × 65535, the product exact,
// ties away from zero) and binary32 (c rounded once).

#include <cstdint>
#include <vector>

#include "heightfield/picture_memory.h"
#include "heightfield/wave_settings.h"
#include "work/progress.h"

namespace heightfield {

// One map: side × side pixels of four samples, R, G, B, A, row by row from the top left.
template <class Sample>
struct RippleMap {
  int side = 0;
  PictureSamples<Sample> rgba;
};

// The sample of channel value `c` (0 ≤ c ≤ 1) at each depth, as defined above.
std::uint8_t RippleSample8(Extended c);
std::uint16_t RippleSample16(Extended c);
float RippleSampleFloat(Extended c);

// Renders the ripple map of the rain of `settings` (drops above 0 or not: with none, every pixel is
// uncovered), xTextureSize[0] a side. The rain must be within its allowed ranges (ReadSettings checks).
void RenderRippleMap(const WaveSettings& settings, RippleMap<std::uint8_t>& map);
void RenderRippleMap(const WaveSettings& settings, RippleMap<std::uint16_t>& map);
void RenderRippleMap(const WaveSettings& settings, RippleMap<float>& map);

// The float map's texels at texture pixels (columns[i], rows[j]) alone (each coordinate in [0, side)),
// into texels[4·(j·columns.size() + i)] on: what RenderRippleMap's float map holds there, without making
// the whole map, so a view of a 16K map costs the pixels it shows. `observer` may cancel (Cancelled).
void RippleMapTexels(const WaveSettings& settings, const std::vector<std::int32_t>& columns,
                     const std::vector<std::int32_t>& rows, std::vector<float>& texels,
                     const work::ProgressObserver* observer = nullptr);

}  // namespace heightfield
