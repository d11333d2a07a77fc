#include "python/errors.h"

#include <cstring>
#include <string_view>

#include "work/short_message.h"

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

PyObject* settingsError = nullptr;
PyObject* renderFault = nullptr;

py::object OptionalText(const std::optional<std::string>& text) {
  if (!text) return py::none();
  // A text taken from a Python str is UTF-8; one read from a file may not be, and is kept as bytes then.
  PyObject* decoded = PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), nullptr);
  if (decoded != nullptr) return py::reinterpret_steal<py::object>(decoded);
  PyErr_Clear();
  return py::bytes(*text);
}

// Raises `type` with `message` and the attributes, as one instance.
void Raise(PyObject* type, const std::string& message, const py::dict& attributes) {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  for (const auto& [name, value] : attributes) py::setattr(error, name, value);
  PyErr_SetObject(type, error.ptr());
}

// The errno whose system text ends the message ("...: No such file or directory"), or 0: lets Python
// pick the OSError subclass a script catches (FileNotFoundError, PermissionError, ...).
int ErrnoOfReason(std::string_view message) {
  for (int code = 1; code < 134; ++code) {
    const std::string_view reason = std::strerror(code);
    if (message.size() > reason.size() + 2 && message.ends_with(reason) &&
        message.substr(message.size() - reason.size() - 2, 2) == ": ")
      return code;
  }
  return 0;
}

}  // namespace

const char* FaultKindName(numbers::FloatingPointFault kind) {
  switch (kind) {
    case numbers::FloatingPointFault::DivisionByZero: return "division_by_zero";
    case numbers::FloatingPointFault::Overflow: return "overflow";
    case numbers::FloatingPointFault::InvalidOperation: return "invalid_operation";
  }
  return "invalid_operation";
}

void BindErrors(py::module_& module) {
  settingsError = PyErr_NewExceptionWithDoc(
      "ripplesmith.SettingsError",
      "Settings that cannot be taken in: a text that does not convert as the window converts it, a setting\n"
      "out of range, a check box text other than 'true' or 'false', a settings source that cannot be read.\n\n"
      "Attributes:\n"
      "    key:  the settings key at fault ('wave1.wavelength'), or None when no one key is\n"
      "    text: the text that was refused, or None",
      PyExc_ValueError, nullptr);
  renderFault = PyErr_NewExceptionWithDoc(
      "ripplesmith.RenderFault",
      "An arithmetic fault of the height model (division by zero, overflow, invalid operation): the\n"
      "window's error box and the command line's exit status 1.\n\n"
      "Attributes:\n"
      "    kind:  'division_by_zero', 'overflow' or 'invalid_operation'\n"
      "    pixel: (x, y) of the first faulting pixel in column order, or None for a fault in the peak\n"
      "    frame: the frame of the loop it happened in (0 for a still picture)",
      PyExc_ArithmeticError, nullptr);
  if (settingsError == nullptr || renderFault == nullptr) throw py::error_already_set();
  py::setattr(settingsError, "key", py::none());
  py::setattr(settingsError, "text", py::none());
  py::setattr(renderFault, "kind", py::none());
  py::setattr(renderFault, "pixel", py::none());
  py::setattr(renderFault, "frame", py::none());
  module.add_object("SettingsError", py::handle(settingsError));
  module.add_object("RenderFault", py::handle(renderFault));

  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const SettingsFault& fault) {
      py::dict attributes;
      attributes["key"] = fault.key ? py::object(py::str(*fault.key)) : py::none();
      attributes["text"] = OptionalText(fault.text);
      // The text may be megabytes long: the message quotes it by its ends, the attribute holds it whole.
      Raise(settingsError, work::ShortenedMessage(fault.what()), attributes);
    } catch (const ArithmeticFault& fault) {
      py::dict attributes;
      attributes["kind"] = py::str(FaultKindName(fault.kind));
      attributes["pixel"] = fault.pixel ? py::object(py::make_tuple(fault.pixel->first, fault.pixel->second)) : py::none();
      attributes["frame"] = py::int_(fault.frame);
      Raise(renderFault, fault.what(), attributes);
    } catch (const MemoryFault& fault) {
      PyErr_SetString(PyExc_MemoryError, fault.what());
    } catch (const FileFault& fault) {
      std::string message = work::ShortenedMessage(fault.what());
      if (message.ends_with('.')) message.pop_back();  // Python adds the file's name after it
      // OSError(errno, text, file name) makes the subclass of the errno: FileNotFoundError, ...
      const py::object error = ErrnoOfReason(message) != 0
                                   ? py::reinterpret_borrow<py::object>(PyExc_OSError)(ErrnoOfReason(message), message,
                                                                                       fault.fileName)
                                   : py::reinterpret_borrow<py::object>(PyExc_OSError)(message + ".");
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
  });
}

}  // namespace ripplesmith_python
