/*
 * Expands the three row tables into one flat list, built once, and looks inputs up in it by exact
 * key or control name. Each entry keeps its group, wave and row, with which InputOf reaches the
 * member of the texts behind it.
 */
#include "settings/setting_fields.h"

#include <span>

#include "heightfield/wave_settings.h"

namespace settings {
namespace {

template <class Texts>
void Append(std::vector<SettingField>& fields, std::span<const FieldRow<Texts>> rows, FieldGroup group,
            std::size_t wave, const std::string& controlSuffix, const std::string& keyPrefix,
            const std::string& captionPrefix) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const FieldRow<Texts>& r = rows[row];
    // `row` counts within the group's own table, not in the whole list: rain.seed has row 1
    // although it stands at index 6 + 4 * 6 + 1 = 31.
    fields.push_back({std::string(r.control) + controlSuffix, keyPrefix + std::string(r.key),
                      captionPrefix + std::string(r.caption), r.check != nullptr, group, wave, row});
  }
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
  // Being static, the list outlives the calls, so the pointers FieldOfKey and FieldOfControl
  // return stay usable.
  static const std::vector<SettingField> fields = [] {
    std::vector<SettingField> all;
    Append<SettingsTexts>(all, kTextureFields, FieldGroup::Texture, 0, "", "", "");
    for (std::size_t wave = 0; wave < static_cast<std::size_t>(heightfield::kWaveCount); ++wave) {
      const std::string n = std::to_string(wave + 1);
      Append<WaveTexts>(all, kWaveFields, FieldGroup::Wave, wave, n, "wave" + n + ".", "Wave" + n + " ");
    }
    Append<RainTexts>(all, kRainFields, FieldGroup::Rain, 0, "", "rain.", "Rain ");
    return all;
  }();
  return fields;
}

const SettingField* FieldOfKey(std::string_view key) {
  for (const SettingField& field : SettingFields())
    if (field.key == key) return &field;
  return nullptr;
}

const SettingField* FieldOfControl(std::string_view control) {
  for (const SettingField& field : SettingFields())
    if (field.control == control) return &field;
  return nullptr;
}

}  // namespace settings
