#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "heightfield/wave_settings.h"

namespace heightfield {

// Motion that strobes. A loop shows its rings and crests once a frame; when they move half their
// wavelength or more between two frames, the eye pairs each ring with the wrong one of the next frame and
// the train stands still, runs backwards or flickers, although every frame is right. The figures:
//   a wave (amplitude not 0) travels |cycles| / frames of its wavelength a frame: warned at 1/2 or more
//     (exactly: 2 × |cycles| ≥ frames);
//   a rain drop's leading ring, the largest drop's, travels Rmax / (life × frames) pixels a frame, with
//     Rmax = radius × (1 + variation): warned at wavelength / 2 or more (each in Extended, rounded once
//     an operation, in that order).
// Still pictures (one frame) never strobe.

// One sentence for each part of the loop that strobes, waves first, then the rain, with its figure and
// what to change; none when nothing does. Numbers are written with `decimalSeparator`.
std::vector<std::string> StrobeWarnings(const WaveSettings& settings, std::string_view decimalSeparator);

}  // namespace heightfield
