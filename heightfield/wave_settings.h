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

  // What the window does each time it is shown: four waves, and every per-wave array resized to that
  // count in field order (xCycles last). New elements are zero; elements that already exist keep their values.
  void SizeWaveArrays();
};

}  // namespace heightfield
