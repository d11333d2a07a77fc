#pragma once

// The scenes every render benchmark measures, so that faster paths are timed on the same work.

#include <cstddef>

#include "heightfield/wave_settings.h"

namespace ripplesmith::bench {

// The settings the window is stored with: one wave at the corner, three silent ones.
inline heightfield::WaveSettings StoredDefaults(int textureSize) {
  heightfield::WaveSettings s;
  s.SizeWaveArrays();
  for (std::size_t i = 0; i < heightfield::kWaveCount; ++i) {
    s.Xo[i] = 0;
    s.Yo[i] = 0;
    s.xWaveLength[i] = 10;
    s.xAmplitude[i] = 0;
    s.xPolarity[i] = false;
  }
  s.xAmplitude[0] = 0.5L;
  s.xTextureSize = {textureSize, textureSize};
  s.xGain = 1;
  s.xNormalize = false;
  return s;
}

// Four audible waves of mixed wavelengths and polarities, one centre outside the texture, normalized.
inline heightfield::WaveSettings FourWaves(int textureSize) {
  heightfield::WaveSettings s;
  s.SizeWaveArrays();
  struct Wave {
    int x, y;
    long double waveLength, amplitude;
    bool polarity;
  };
  const Wave waves[heightfield::kWaveCount] = {
      {100, 200, 37.5L, 0.8L, true},
      {400, 50, 12, 0.3L, false},
      {-30, 700, 80, 1.2L, true},
      {256, 256, 5.5L, 0.15L, false},
  };
  for (std::size_t i = 0; i < heightfield::kWaveCount; ++i) {
    s.Xo[i] = waves[i].x;
    s.Yo[i] = waves[i].y;
    s.xWaveLength[i] = waves[i].waveLength;
    s.xAmplitude[i] = waves[i].amplitude;
    s.xPolarity[i] = waves[i].polarity;
  }
  s.xTextureSize = {textureSize, textureSize};
  s.xGain = 0.9L;
  s.xNormalize = true;
  return s;
}

// Rain alone on a tile, as a 64-frame loop: `drops` drops of the start-up shape (radius 48, wavelength 6,
// three rings, a quarter of the loop's life, amplitude 1, variation 0.3), the four waves silent.
inline heightfield::WaveSettings RainLoop(int textureSize, int drops) {
  heightfield::WaveSettings s = StoredDefaults(textureSize);
  s.xAmplitude[0] = 0;
  s.xTile = true;
  s.xFrames = 64;
  s.xRain.drops = drops;
  return s;
}

}  // namespace ripplesmith::bench
