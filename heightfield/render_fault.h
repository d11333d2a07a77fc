#pragma once

#include <optional>

#include "heightfield/render_observer.h"
#include "heightfield/view_render.h"
#include "heightfield/wave_settings.h"

namespace heightfield {

// Where the render of frame `frame` faults, for a report that names the place: the fault Render (and every
// RenderHeights and RenderFrame) throws, in the peak (x = y = −1) or at its first faulting pixel in column
// order; nothing when the frame renders without a fault. The renderers say only which fault it was; this
// renders the frame again as views of a stripe of columns at a time (RenderView), stopping at the stripe
// that holds the fault, so it costs a render of the columns up to the fault and little memory.
// `observer` may cancel (RenderCancelled). The per-wave arrays must be sized.
std::optional<ViewFault> LocateRenderFault(const WaveSettings& settings, int frame,
                                           const RenderObserver* observer = nullptr);

}  // namespace heightfield
