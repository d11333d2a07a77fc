// ripplesmith: the height fields of Ripplesmith as numpy arrays, for scripts. Bindings only: every
// computation is done by the layers below, as for the window and the command line.
#include <pybind11/pybind11.h>

#include "python/errors.h"
#include "python/rendering.h"
#include "python/script_settings.h"
#include "python/writing.h"

PYBIND11_MODULE(_core, module) {
  module.doc() = R"(Ripplesmith's ripple height fields as numpy arrays.

    import ripplesmith
    s = ripplesmith.Settings()            # the window's start-up values
    s["wave1.wavelength"] = "24"          # keys as the command line's --set, texts as typed
    a = ripplesmith.render(s)             # uint8 [row, column]: Draw's gray levels
    ripplesmith.write(s, "pond.png")      # the command line's file, byte for byte

Every sample is the window's and the command line's, bit for bit. Errors: SettingsError
(ValueError), RenderFault (ArithmeticError), OSError, MemoryError.)";
  module.attr("__version__") = RIPPLESMITH_VERSION;
  pybind11::module_::import("numpy");  // the arrays' type, loaded once rather than at the first render
  ripplesmith_python::BindErrors(module);
  ripplesmith_python::BindSettings(module);
  ripplesmith_python::BindRendering(module);
  ripplesmith_python::BindWriting(module);
}
