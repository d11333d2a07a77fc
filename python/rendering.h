#pragma once

#include <functional>
#include <optional>

#include <pybind11/pybind11.h>

#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"
#include "work/progress.h"

namespace ripplesmith_python {

// Runs `render`, which renders frame `frame` of `settings` (or, for several frames, whichever FrameFault
// names), turning the core's failures into the module's: an arithmetic fault into ArithmeticFault with its
// place (LocateRenderFault), memory that cannot be had into MemoryFault. Cancelled passes through.
void Guarded(const heightfield::WaveSettings& settings, int frame, const work::ProgressObserver& observer,
             const std::function<void()>& render);

// The fault of `frame` as a script sees it, located; `message` as the command line prints it.
[[noreturn]] void ThrowLocatedFault(const heightfield::WaveSettings& settings, int frame,
                                    numbers::FloatingPointFault kind, const work::ProgressObserver& observer);

// Defines render, normal_map and log_block in `module`.
void BindRendering(pybind11::module_& module);

}  // namespace ripplesmith_python
