#pragma once

#include <string>
#include <string_view>

namespace settings {

// How a setting is named to the user where the window's own fields are out of sight (the command line, the
// Python module, the Blender add-on): by its caption on the window's pages and its settings key, so that
// among forty fields the one at fault is plain.

// The caption of the window control `control` as the window shows it: "CenterX2" is "Wave2 Center X",
// "TextureSize1" is "Texture Size", "RainDrops1" is "Rain Drops"; any other name is returned as it is.
std::string CaptionOfControl(std::string_view control);

// The caption and the settings key together: "Wave2 Center X (wave2.center_x)".
std::string SettingName(std::string_view control);

// `message`, about the text of `control` that did not convert, with the setting named in front:
// "Wave1 WaveLength (wave1.wavelength): 'abc' is not a valid floating point value.". A message that names
// the setting already (the rain's do, with their ranges) is returned as it is.
std::string NamingSetting(std::string_view control, const std::string& message);

}  // namespace settings
