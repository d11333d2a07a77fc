#include "heightfield/wave_settings.h"

namespace heightfield {

void WaveSettings::SizeWaveArrays() {
  xWaveNumber = kWaveCount;
  const auto n = static_cast<std::size_t>(xWaveNumber);
  // resize() value-initializes new elements (0, 0.0, false) and keeps the existing ones.
  Xo.resize(n);
  Yo.resize(n);
  xWaveLength.resize(n);
  xAmplitude.resize(n);
  xPolarity.resize(n);
  xCycles.resize(n);
}

}  // namespace heightfield
