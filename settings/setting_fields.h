#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "settings/settings_texts.h"

namespace settings {

// The window's inputs, one row each: every list of them (the settings keys, the window's controls and their
// captions, the texts a settings file or the command line sets) is made from these three tables.
//
// A row gives the window control's object name, the settings key, the caption the window shows beside the
// control, and the member of the texts that holds it: a field's text or a check box's state. A wave's row
// stands for its four copies: its control is the stem the wave's digit follows ("CenterX" for "CenterX1" ...
// "CenterX4") and its key the part after "waveN."; a rain row's key is the part after "rain.". Rows are in
// the order of the settings keys; the order in which ReadSettings converts them is its own.
template <class Texts>
struct FieldRow {
  std::string_view control;
  std::string_view key;
  std::string_view caption;
  std::string Texts::*text = nullptr;  // a field's text, or
  bool Texts::*check = nullptr;        // a check box's state
};

inline constexpr FieldRow<SettingsTexts> kTextureFields[] = {
    {"TextureSize1", "size", "Texture Size", &SettingsTexts::size},
    {"TotalGain1", "gain", "Gain", &SettingsTexts::gain},
    {"Normalize1", "normalize", "Normalize", nullptr, &SettingsTexts::normalize},
    {"AdjustScreen1", "adjust_screen", "Adjust Screen", nullptr, &SettingsTexts::adjustScreen},
    {"Tile1", "tile", "Tile", nullptr, &SettingsTexts::tile},
    {"Frames1", "frames", "Frames", &SettingsTexts::frames},
};

inline constexpr FieldRow<WaveTexts> kWaveFields[] = {
    {"CenterX", "center_x", "Center X", &WaveTexts::centerX},
    {"CenterY", "center_y", "Center Y", &WaveTexts::centerY},
    {"WaveLength", "wavelength", "WaveLength", &WaveTexts::waveLength},
    {"Amplitude", "amplitude", "Amplitude", &WaveTexts::amplitude},
    {"Polarity", "polarity", "Polarity", nullptr, &WaveTexts::polarity},
    {"Cycles", "cycles", "Cycles", &WaveTexts::cycles},
};

inline constexpr FieldRow<RainTexts> kRainFields[] = {
    {"RainDrops1", "drops", "Drops", &RainTexts::drops},
    {"RainSeed1", "seed", "Seed", &RainTexts::seed},
    {"RainRadius1", "radius", "Radius", &RainTexts::radius},
    {"RainWaveLength1", "wavelength", "WaveLength", &RainTexts::waveLength},
    {"RainRings1", "rings", "Rings", &RainTexts::rings},
    {"RainLife1", "life", "Life", &RainTexts::life},
    {"RainAmplitude1", "amplitude", "Amplitude", &RainTexts::amplitude},
    {"RainVariation1", "variation", "Variation", &RainTexts::variation},
    {"RainOverlap1", "overlap", "Overlap", nullptr, &RainTexts::overlap},
};

// Which table a field's row is in.
enum class FieldGroup { Texture, Wave, Rain };

// One input with its names in full: "CenterX2", "wave2.center_x", "Wave2 Center X".
struct SettingField {
  std::string control;
  std::string key;
  std::string caption;
  bool check = false;  // a check box ("true" or "false") rather than a text field
  FieldGroup group = FieldGroup::Texture;
  std::size_t wave = 0;  // of a wave's field, from 0
  std::size_t row = 0;   // in its group's table
};

// Every input, in the order of the settings keys: the texture's own, wave 1 to wave 4, the rain.
const std::vector<SettingField>& SettingFields();

// The input named by its settings key or by its window control; nothing for any other name.
const SettingField* FieldOfKey(std::string_view key);
const SettingField* FieldOfControl(std::string_view control);

// Where `texts` (a SettingsTexts, or a const one) holds `field`: exactly one of the two pointers is set.
template <class Texts>
struct FieldInput {
  using Text = std::conditional_t<std::is_const_v<Texts>, const std::string, std::string>;
  using Check = std::conditional_t<std::is_const_v<Texts>, const bool, bool>;
  Text* text = nullptr;
  Check* check = nullptr;
};

template <class Texts>
FieldInput<Texts> InputOf(Texts& texts, const SettingField& field) {
  const auto in = [](auto& holder, const auto& row) {
    return FieldInput<Texts>{row.text ? &(holder.*row.text) : nullptr, row.check ? &(holder.*row.check) : nullptr};
  };
  switch (field.group) {
    case FieldGroup::Wave: return in(texts.waves.at(field.wave), kWaveFields[field.row]);
    case FieldGroup::Rain: return in(texts.rain, kRainFields[field.row]);
    case FieldGroup::Texture: break;
  }
  return in(texts, kTextureFields[field.row]);
}

}  // namespace settings
