/*
 * Turns a window control's name into wording for the user, falling back to the name itself when no
 * input has that control.
 */
#include "settings/setting_names.h"

#include "settings/setting_fields.h"

namespace settings {

std::string CaptionOfControl(std::string_view control) {
  if (const SettingField* field = FieldOfControl(control)) return field->caption;
  return std::string(control);
}

std::string SettingName(std::string_view control) {
  if (const SettingField* field = FieldOfControl(control)) return field->caption + " (" + field->key + ")";
  return std::string(control);
}

std::string NamingSetting(std::string_view control, const std::string& message) {
  const std::string name = SettingName(control);
  // The colon belongs to the test: a message that merely begins with the name still gets the
  // prefix.
  if (message.starts_with(name + ":")) return message;
  return name + ": " + message;
}

}  // namespace settings
