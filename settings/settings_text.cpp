/*
 * Routes by content alone: one heading line makes the text a log, and without one it goes to
 * ReadSettingsFile.
 */
#include "settings/settings_text.h"

#include <string>

#include "settings/log_block.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"

namespace settings {
SettingsTexts ReadSettingsText(std::string_view content, std::string_view fileName) {
  // With a heading present, a log lacking a complete block is refused and never tried as TOML.
  if (!HasLogBlockHeading(content)) return ReadSettingsFile(content, fileName);
  if (auto texts = FindLastLogBlock(content)) return *std::move(texts);
  throw SettingsError(std::string(fileName) +
                      ": no complete settings block: one runs from \"<<< Settings >>>\" through "
                      "\"-------------------\", 31 lines as the log writes them");
}

}  // namespace settings
