#pragma once

#include <string>
#include <string_view>

#include "settings/settings_texts.h"

namespace settings {

// The settings file: TOML, meant to be read and edited by hand.
//
//   # Ripplesmith settings
//   size = "512"
//   gain = "1"
//   normalize = false
//   adjust_screen = false
//
//   [wave1]
//   center_x = "0"
//   center_y = "0"
//   wavelength = "10"
//   amplitude = "0.5"
//   polarity = false
//   ... [wave2] to [wave4] alike
//
//   [rain]                 (only while the rain is in use: RainInUse)
//   drops = "300"
//   seed = "1"
//   ... radius, wavelength, rings, life, amplitude, variation
//   overlap = false        (only when off: a file without it reads as on)
//
// Field texts are TOML strings holding the text byte for byte, so "$1F", " 2.5 " or "1e-" come back exactly
// as typed and are judged later, by ReadSettings, with the window's own errors. Check boxes are booleans.

// Writes every key, always in the same order and form (a leading comment line, no time stamps), so that the
// same settings give the same bytes. Characters a TOML string cannot hold as they are (quote, backslash,
// control characters) are escaped; other text, non-ASCII included, is written as it is.
// Throws SettingsError naming the key when a text is not valid UTF-8: no TOML file can hold it.
std::string WriteSettingsFile(const SettingsTexts& texts);

// Reads a settings file. Every key left out keeps its start-up value (SettingsTexts::StartUp()). Keys may be
// written in tables ([wave1] center_x = "3"), as dotted keys (wave1.center_x = "3") or inline tables.
// Throws SettingsError, and returns nothing partial, for a line that is not TOML, an unknown key or table,
// a check box that is not true/false, a field value that is not a quoted text, or names nested deeper than
// a table and its key (refused before the TOML parser reads them). The message names the file,
// the line and the key, e.g. "settings.toml:7: wave2.amplitude: expected a quoted text"; for a line that is
// not TOML, the file, the line and the parser's description. When several keys are wrong, the first in the
// file is named.
SettingsTexts ReadSettingsFile(std::string_view content, std::string_view fileName);

}  // namespace settings
