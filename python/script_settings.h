#pragma once

// The settings a script holds: the window's inputs as texts, and the decimal separator they are read with.

#include <string>

#include <pybind11/pybind11.h>

#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "settings/settings_texts.h"

namespace ripplesmith_python {

struct ScriptSettings {
  settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  std::string decimalSeparator;
};

// The settings converted as the window converts them, the settings block appended to `log`. Throws
// SettingsFault naming the key and the text of a field that does not convert, and of a texture size
// beyond the largest picture.
heightfield::WaveSettings ReadForRender(const ScriptSettings& settings, heightfield::SettingsLog& log);

// The settings file's text of `settings`, carried inside the files written.
std::string SettingsFileText(const ScriptSettings& settings);

// Defines the Settings class in `module`.
void BindSettings(pybind11::module_& module);

}  // namespace ripplesmith_python
