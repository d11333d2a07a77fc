/*
 * Reads settings from text that is either a settings file or a log, telling them apart by the
 * log's heading line.
 */
#include "heightfield/settings_text.h"

#include <cstddef>
#include <string>

#include "heightfield/log_block.h"
#include "heightfield/settings_error.h"
#include "heightfield/settings_file.h"

namespace heightfield {
namespace {

// The heading must be a whole line, with a CR before the line break allowed; the same words inside
// a longer line do not count.
bool HasSettingsHeading(std::string_view content) {
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "<<< Settings >>>") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

SettingsTexts ReadSettingsText(std::string_view content, std::string_view fileName) {
  if (!HasSettingsHeading(content)) return ReadSettingsFile(content, fileName);
  // A log may hold several blocks; the last complete one wins.
  if (auto texts = FindLastLogBlock(content)) return *std::move(texts);
  throw SettingsError(std::string(fileName) +
                      ": no complete settings block: one runs from \"<<< Settings >>>\" through "
                      "\"-------------------\", 31 lines as the log writes them");
}

}  // namespace heightfield
