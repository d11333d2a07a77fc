#pragma once

#include <string_view>

#include "heightfield/gray_picture.h"
#include "heightfield/settings_io.h"
#include "heightfield/wave_settings.h"

namespace heightfield {

// The largest picture side Render makes. A 32768 x 32768 picture is 1 GiB of gray levels, and saving it
// needs a 4 GiB 32-bit copy; larger sizes are refused before any memory is asked for.
inline constexpr int kMaxPictureSide = 32768;

// Renders the height field into `picture`: resizes it to xTextureSize[0] x xTextureSize[1] (a negative side
// counts as 0) and fills it with gray 127, appends the peak line ("Peak  : " and the peak in the general
// format with `decimalSeparator`) to `log`, then sets every pixel, column by column, to the gray level of
// the summed, attenuated height of the four waves. The pixels are computed on all cores in double precision
// where that provably gives the same gray as the extended evaluation, and with the extended evaluation
// elsewhere (fast_render.h): the picture, the log and the faults are those of RenderReference, bit for bit.
// Errors: a side above kMaxPictureSide, or memory that cannot be had, throws ResourceError and leaves the
// picture as it was. A division by zero, overflow or invalid operation throws numbers::FloatingPointError:
// in the peak, the picture is left sized and gray 127 with no peak line; in a pixel, that pixel and all
// later ones keep 127 while the earlier ones keep their values.
void Render(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
            std::string_view decimalSeparator);

}  // namespace heightfield
