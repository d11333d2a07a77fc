#pragma once

// Long work without the GIL: other Python threads run meanwhile, Ctrl+C stops it, a callback hears of
// its progress.

#include <functional>

#include <pybind11/pybind11.h>

#include "work/progress.h"

namespace ripplesmith_python {

// Runs `work` on the calling thread with the GIL released, handing it an observer to pass to the
// renderers and writers. The work asks that observer, from all its threads, whether to stop; when the
// calling thread asks, and a twentieth of a second has passed since it last looked, the observer takes
// the GIL back for a moment to look for a signal (PyErr_CheckSignals: Ctrl+C raises KeyboardInterrupt)
// and to call `progress`, when it is not None, with the fraction done (a float from 0 to 1; 1.0 once the
// work is complete). A signal's exception, or one the callback raises, makes the work stop (the observer
// answers that it should) and is raised once it has; otherwise whatever the work threw is rethrown.
// `work` must not touch Python objects.
void RunWatched(const std::function<void(const work::ProgressObserver&)>& work, const pybind11::object& progress);

}  // namespace ripplesmith_python
