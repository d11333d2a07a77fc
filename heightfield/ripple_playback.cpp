#include "heightfield/ripple_playback.h"

#include <algorithm>
#include <cmath>

#include "heightfield/ripple_map.h"

namespace heightfield {

// Written as the shader is (ripple_shader.cpp's kFunctions), one float operation a step; the build keeps
// the compiler from fusing a multiply and an add (-ffp-contract=off), which the shader's float does not do
// either, and x86-64 computes float in float.
float RippleHeightFloat(const RippleConstants& c, const float texel[4], float t) {
  const float ox = 2.0f * texel[1] - 1.0f;
  const float oy = 2.0f * texel[2] - 1.0f;
  const float r = c.rmax * std::sqrt(ox * ox + oy * oy);
  const float radius = c.rmax * texel[0];
  const float age = t - texel[3];
  const float a = age - std::floor(age);
  if (!(a < c.life)) return 0.0f;
  const float p = a / c.life;
  const float rho = r - p * radius;
  if (!(rho > -c.packet && rho <= 0.0f)) return 0.0f;
  const float q = (2.0f * rho + c.packet) / c.packet;
  const float u = 1.0f - q * q;
  const float theta = c.k * rho;
  const float h = c.c1 * std::cos(theta) + c.c2 * std::cos(2.0f * theta) + c.c3 * std::cos(3.0f * theta) +
                  c.c4 * std::cos(4.0f * theta);
  const float left = 1.0f - p;
  return h * (u * u) * (left * left) / c.divisor * c.gain;
}

std::uint8_t RippleGray(float height) {
  const float v = 128.0f * height;
  int level = 0;
  if (std::fabs(v) < 128.0f) level = static_cast<int>(v);
  else level = v > 0 ? 128 : -128;
  return static_cast<std::uint8_t>(std::clamp(127 + level, 0, 255));
}

void RenderRipplePlayback(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                          const std::vector<std::int32_t>& rows, std::vector<std::uint8_t>& gray,
                          const work::ProgressObserver* observer) {
  const RippleConstants constants = RippleConstantsOf(settings);
  std::vector<float> texels;
  RippleMapTexels(settings, columns, rows, texels, observer);
  // What an engine is handed for frame f of N.
  const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, settings.xFrames));
  gray.resize(columns.size() * rows.size());
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = RippleGray(RippleHeightFloat(constants, &texels[4 * i], t));
}

}  // namespace heightfield
