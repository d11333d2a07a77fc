#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "numbers/extended.h"

namespace heightfield {

using numbers::Extended;

// The model always has exactly four wave trains; `xWaveNumber` sizes the arrays, but every loop over the
// waves runs over these four indices.
inline constexpr int kWaveCount = 4;

// Rain: seeded drops, each a packet of rings that spreads from where it lands and fades out over its life
// (rain.h). The start-up values are those of the window's fields.
struct RainSettings {
  std::int32_t drops = 0;     // drops in one loop; 0 is no rain, and then nothing else here is used
  std::int32_t seed = 1;      // the same seed gives the same drops
  Extended radius = 48;       // pixels: the leading ring's radius at the end of a drop's life
  Extended waveLength = 6;    // pixels between rings
  std::int32_t rings = 3;     // rings in a drop's packet
  Extended life = 0.25L;      // how long a drop lives, as a fraction of the loop
  Extended amplitude = 1;     // a fresh drop's amplitude, in the waves' sense (the model uses half of it)
  Extended variation = 0.3L;  // each drop's amplitude and radius vary by up to ± this fraction
  // Whether drops may overlap. Off, drops are kept in increasing j and a drop whose disc (its radius R_j
  // about its centre) meets the disc of an earlier kept drop is left out of every frame, so that kept
  // drops never reach the same pixel (rain.h, KeptDrops).
  bool overlap = true;
};

// Everything the renderer needs to know, as the main window holds it. The field names are the ones the
// window's code and log use.
struct WaveSettings {
  std::int32_t xWaveNumber = 0;
  std::vector<std::int32_t> Xo;           // centre column of each wave
  std::vector<std::int32_t> Yo;           // centre row of each wave
  std::vector<Extended> xWaveLength;      // in pixels
  std::vector<Extended> xAmplitude;       // the height model uses half of it
  std::vector<bool> xPolarity;            // false shifts the wave by half a cycle
  std::array<std::int32_t, 2> xTextureSize{};  // columns, rows
  bool xAdjust = false;                   // stretch the picture to the image area
  Extended xGain = 0;
  bool xNormalize = false;                // divide the summed height by the peak before the gain
  // Loops and tiles. With xTile false and xFrames 1 the picture is the still one, whatever xCycles holds.
  bool xTile = false;                     // repeat with the texture size as period; waves fade out at half of it
  std::int32_t xFrames = 1;               // frames in one loop, at least 1
  std::vector<std::int32_t> xCycles;      // wavelengths each wave travels outward in one loop
  RainSettings xRain;                     // drops added after the four waves, when xRain.drops > 0

  // What the window does each time it is shown: four waves, and every per-wave array resized to that
  // count in field order (xCycles last). New elements are zero; elements that already exist keep their values.
  void SizeWaveArrays();
};

}  // namespace heightfield
