#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "heightfield/render_observer.h"
#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"

namespace heightfield {

// A view of the texture that never makes it whole: a preview renders only the texture pixels it shows,
// so a 16K texture previews in the time of its view, and every gray shown is Draw's.

// The texture coordinates a view of `pixels` screen pixels shows of the `extent` texture pixels from
// `first` on: screen pixel u shows first + ⌊(2u + 1)·extent / (2·pixels)⌋, the texture pixel under the
// centre of u. Exact integers. With `wrap` > 0 each coordinate is taken modulo `wrap` (a tile shown
// repeated).
std::vector<std::int32_t> ViewCoordinates(std::int64_t first, std::int64_t extent, int pixels, int wrap = 0);

// The first fault among the pixels of a view: at texture pixel (x, y), or in the peak (x = y = −1),
// which Draw computes before any pixel.
struct ViewFault {
  int x = -1;
  int y = -1;
  numbers::FloatingPointFault fault{};
};

// The gray levels Draw gives texture pixels (columns[i], rows[j]) of frame `frame`, into
// gray[j·columns.size() + i], bit for bit, on all cores. Gives the first fault met, in the order of the
// columns then the rows, or nothing; after a fault the samples are not all set. Nothing is logged.
// `observer` may cancel (RenderCancelled). The per-wave arrays must be sized.
std::optional<ViewFault> RenderView(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                                    const std::vector<std::int32_t>& rows, std::vector<std::uint8_t>& gray,
                                    const RenderObserver* observer = nullptr);

// The same pixels' heights v / 128 in double, as RenderHeightsDouble gives them, for shading.
std::optional<ViewFault> RenderView(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                                    const std::vector<std::int32_t>& rows, std::vector<double>& heights,
                                    const RenderObserver* observer = nullptr);

}  // namespace heightfield
