#pragma once

// The module's exceptions: the facts of a failure as attributes, on Python's own exception types.
//
// Work that runs without the GIL throws these C++ types; the translator registered by BindErrors turns
// them into the Python exceptions once the calling thread holds the GIL again.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // optional and vector arguments, alike in every file of the module

#include "numbers/floating_point_faults.h"

namespace ripplesmith_python {

// A text that does not convert, a setting out of range, settings that cannot be read: SettingsError.
class SettingsFault : public std::runtime_error {
 public:
  SettingsFault(const std::string& message, std::optional<std::string> key = std::nullopt,
                std::optional<std::string> text = std::nullopt)
      : std::runtime_error(message), key(std::move(key)), text(std::move(text)) {}
  std::optional<std::string> key;
  std::optional<std::string> text;
};

// An arithmetic fault of the height model: RenderFault. `pixel` is (x, y), none for a fault in the peak.
class ArithmeticFault : public std::runtime_error {
 public:
  ArithmeticFault(const std::string& message, numbers::FloatingPointFault kind,
                  std::optional<std::pair<int, int>> pixel, int frame)
      : std::runtime_error(message), kind(kind), pixel(pixel), frame(frame) {}
  numbers::FloatingPointFault kind;
  std::optional<std::pair<int, int>> pixel;
  int frame;
};

// A file that could not be read or written: OSError, with the system's reason and the file's name.
class FileFault : public std::runtime_error {
 public:
  FileFault(const std::string& message, std::string fileName)
      : std::runtime_error(message), fileName(std::move(fileName)) {}
  std::string fileName;
};

// Memory that cannot be had for a picture: MemoryError, with the message saying how large.
class MemoryFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kind of a fault as a script names it: "division_by_zero", "overflow", "invalid_operation".
const char* FaultKindName(numbers::FloatingPointFault kind);

// Defines SettingsError and RenderFault in `module` and registers the translator of the types above.
void BindErrors(pybind11::module_& module);

}  // namespace ripplesmith_python
