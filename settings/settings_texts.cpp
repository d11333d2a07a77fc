/*
 * Reaches the window's inputs by name through one table of fields. FieldOfKey or FieldOfControl
 * finds a row, and InputOf turns it into a pointer to the text or the check state inside a
 * SettingsTexts. Access by key goes through KnownInput, so an unknown key gives the same
 * SettingsError everywhere; an unknown control name is a std::logic_error in TextsSettingsSource
 * but an empty result from KeyOfControl.
 */
#include "settings/settings_texts.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "numbers/conversion_error.h"
#include "numbers/integer_text.h"
#include "settings/setting_fields.h"
#include "settings/settings_error.h"
#include "work/quoted.h"

namespace settings {
namespace {

// The keys as an unknown key's message lists them: the texture's own, a wave's for every N, the rain's.
std::string KnownKeys() {
  // The separator precedes every row but the first, told by the text still being empty: "seed" and
  // "radius" with prefix "rain." give "rain.seed, rain.radius".
  const auto join = [](const auto& rows, const std::string& prefix) {
    std::string text;
    for (const auto& row : rows) text += (text.empty() ? "" : ", ") + prefix + std::string(row.key);
    return text;
  };
  return join(kTextureFields, "") + " and " + join(kWaveFields, "waveN.") + " for N = 1 to " +
         std::to_string(heightfield::kWaveCount) + ", and " + join(kRainFields, "rain.");
}

// Texts is deduced const or not, so SetByKey can write through the result while TextOfKey only
// reads. The result points into `texts` and must not outlive it.
template <typename Texts>
FieldInput<Texts> KnownInput(Texts& texts, std::string_view key) {
  if (const SettingField* field = FieldOfKey(key)) return InputOf(texts, *field);
  throw SettingsError(std::string(key) + ": unknown key; the keys are " + KnownKeys());
}

}  // namespace

SettingsTexts SettingsTexts::StartUp() {
  SettingsTexts texts;
  for (WaveTexts& wave : texts.waves) {
    wave.centerX = "0";
    wave.centerY = "0";
    wave.waveLength = "10";
    wave.amplitude = "0";
    wave.polarity = false;
    wave.cycles = "1";
  }
  // Has to follow the loop, which sets every amplitude to "0".
  texts.waves[0].amplitude = "0.5";
  texts.size = "512";
  texts.gain = "1";
  texts.normalize = false;
  texts.adjustScreen = false;
  texts.tile = false;
  texts.frames = "1";
  texts.rain = RainTexts{};
  return texts;
}

TextsSettingsSource::TextsSettingsSource(const SettingsTexts& texts, std::string decimalSeparator)
    : texts_(texts), decimalSeparator_(std::move(decimalSeparator)) {}

std::string TextsSettingsSource::FieldText(std::string_view name) const {
  const SettingField* field = FieldOfControl(name);
  // A check box has no text to point to, so its name is refused here like an unknown one.
  if (!field || field->check) throw std::logic_error("no text field named " + std::string(name));
  return *InputOf(texts_, *field).text;
}

bool TextsSettingsSource::IsChecked(std::string_view name) const {
  const SettingField* field = FieldOfControl(name);
  if (!field || !field->check) throw std::logic_error("no check box named " + std::string(name));
  return *InputOf(texts_, *field).check;
}

std::string TextsSettingsSource::DecimalSeparator() const { return decimalSeparator_; }

const std::vector<std::string>& SettingsKeys() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const SettingField& field : SettingFields()) all.push_back(field.key);
    return all;
  }();
  return keys;
}

std::optional<std::string> KeyOfControl(std::string_view name) {
  if (const SettingField* field = FieldOfControl(name)) return field->key;
  return std::nullopt;
}

bool IsLeftOutAtStartUp(std::string_view key) {
  return key == "tile" || key == "frames" || key.ends_with(".cycles") || key == "rain.overlap";
}

bool RainInUse(const SettingsTexts& texts) {
  try {
    return numbers::ParseInteger(texts.rain.drops) != 0;
  } catch (const numbers::ConversionError&) {
    return true;
  }
}

bool IsAtStartUp(const SettingsTexts& texts, std::string_view key) {
  // Compares spelling, not value: frames "01" differs from the start-up "1" and so counts as
  // changed.
  return TextOfKey(texts, key) == TextOfKey(SettingsTexts::StartUp(), key);
}

bool IsCheckKey(std::string_view key) {
  // The contents don't matter here, only which of the two pointers is set.
  const SettingsTexts none;
  return KnownInput(none, key).check != nullptr;
}

void SetByKey(SettingsTexts& texts, std::string_view key, std::string_view text) {
  const auto input = KnownInput(texts, key);
  if (input.text != nullptr) {
    input.text->assign(text);
  } else if (text == "true" || text == "false") {
    *input.check = text == "true";
  } else {
    throw SettingsError(std::string(key) + ": expected true or false, not " + work::Quoted(text));
  }
}

std::string TextOfKey(const SettingsTexts& texts, std::string_view key) {
  const auto input = KnownInput(texts, key);
  if (input.text != nullptr) return *input.text;
  return *input.check ? "true" : "false";
}

}  // namespace settings
