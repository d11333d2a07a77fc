#pragma once

// Long work without the GIL: other Python threads run meanwhile, Ctrl+C stops it, a callback hears of
// its progress.

#include <functional>

#include <pybind11/pybind11.h>

#include "heightfield/progress.h"

namespace ripplesmith_python {

// Runs `work` on a thread of its own, handing it an observer to pass to the renderers and writers, while
// the calling thread gives up the GIL and waits. A few times a second the waiting thread takes the GIL
// back to look for a signal (PyErr_CheckSignals: Ctrl+C raises KeyboardInterrupt) and to call `progress`,
// when it is not None, with the fraction done (a float from 0 to 1; 1.0 once the work is complete). A
// signal's exception, or one the callback raises, asks the work to cancel, waits for it to stop and is then
// raised; otherwise whatever the work threw is rethrown. `work` must not touch Python objects.
void RunWatched(const std::function<void(const heightfield::ProgressObserver&)>& work, const pybind11::object& progress);

}  // namespace ripplesmith_python
