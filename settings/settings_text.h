#pragma once

#include <string_view>

#include "settings/settings_texts.h"

namespace settings {

// Settings from a file's content, whichever of the two kinds it is: when a line of it is exactly
// "<<< Settings >>>" (a trailing "\r" aside) it is text copied from the log and its last settings block
// counts (FindLastLogBlock); otherwise it is a settings file (ReadSettingsFile).
// Throws SettingsError naming the file when a log text holds no complete block, or as ReadSettingsFile does.
SettingsTexts ReadSettingsText(std::string_view content, std::string_view fileName);

}  // namespace settings
