#pragma once

#include <cstdint>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"

namespace heightfield {

// Render with every pixel evaluated the plain way (reference_pixel.h), one at a time, in column order, on
// the calling thread. Same contract as Render (render.h), and the same results bit for bit: it is the
// oracle the fast path is tested and measured against.
void RenderReference(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
                     std::string_view decimalSeparator);

// The height renders (render.h) evaluated the same plain way: the oracles of RenderHeights16, ...Float and
// ...Double, with the exact samples of reference_pixel.h.
void RenderHeights16Reference(const WaveSettings& settings, HeightMap<std::uint16_t>& map, SettingsLog& log,
                              std::string_view decimalSeparator);
void RenderHeightsFloatReference(const WaveSettings& settings, HeightMap<float>& map, SettingsLog& log,
                                 std::string_view decimalSeparator);
void RenderHeightsDoubleReference(const WaveSettings& settings, HeightMap<double>& map, SettingsLog& log,
                                  std::string_view decimalSeparator);

// RenderFrame (render.h) evaluated the same plain way: the oracles of loops and tiles.
void RenderFrameReference(const WaveSettings& settings, int frame, GrayPicture& picture, SettingsLog& log,
                          std::string_view decimalSeparator);
void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<std::uint16_t>& map, SettingsLog& log,
                          std::string_view decimalSeparator);
void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<float>& map, SettingsLog& log,
                          std::string_view decimalSeparator);
void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<double>& map, SettingsLog& log,
                          std::string_view decimalSeparator);

}  // namespace heightfield
