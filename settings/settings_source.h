#pragma once

#include <string>
#include <string_view>

namespace settings {

// Where the settings come from: the raw texts of the numeric fields and the states of the check boxes, by
// the window's control names ("CenterX1", "Polarity1", "TextureSize1", ...), and the user's decimal
// separator. The window implements it; tests supply a table.
class SettingsSource {
 public:
  virtual ~SettingsSource() = default;
  virtual std::string FieldText(std::string_view name) const = 0;
  virtual bool IsChecked(std::string_view name) const = 0;
  virtual std::string DecimalSeparator() const = 0;
};

}  // namespace settings
