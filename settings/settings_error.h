#pragma once

#include <stdexcept>

namespace settings {

// Settings given as texts (a settings file, a settings block copied from the log, a "--set KEY=TEXT") that
// cannot be taken in. The message is complete and names where the fault is, e.g.
// "settings.toml:7: wave2.amplitude: expected a quoted text".
// Whether a number text converts is not decided here: that is ReadSettings' task, with the window's errors.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace settings
