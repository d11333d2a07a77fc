#pragma once

#include <pybind11/pybind11.h>

namespace ripplesmith_python {

// Defines write in `module`.
void BindWriting(pybind11::module_& module);

}  // namespace ripplesmith_python
