#include "settings/settings_texts.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "numbers/conversion_error.h"
#include "numbers/integer_text.h"
#include "settings/settings_error.h"
#include "work/quoted.h"

namespace settings {
namespace {

// One input of SettingsTexts (or of a const one): exactly one of the two pointers is set.
template <typename Texts>
struct Input {
  using Text = std::conditional_t<std::is_const_v<Texts>, const std::string, std::string>;
  using Check = std::conditional_t<std::is_const_v<Texts>, const bool, bool>;
  Text* text = nullptr;
  Check* check = nullptr;
};

// "<stem><digit>" with the digit 1 to 4: the wave's index 0 to 3.
std::optional<std::size_t> WaveIndexAfter(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + 1 || !name.starts_with(stem)) return std::nullopt;
  const char digit = name.back();
  if (digit < '1' || digit > '0' + heightfield::kWaveCount) return std::nullopt;
  return static_cast<std::size_t>(digit - '1');
}

template <typename Texts>
std::optional<Input<Texts>> WaveInput(Texts& texts, std::size_t wave, std::string_view field) {
  auto& w = texts.waves.at(wave);
  if (field == "center_x") return Input<Texts>{&w.centerX, nullptr};
  if (field == "center_y") return Input<Texts>{&w.centerY, nullptr};
  if (field == "wavelength") return Input<Texts>{&w.waveLength, nullptr};
  if (field == "amplitude") return Input<Texts>{&w.amplitude, nullptr};
  if (field == "polarity") return Input<Texts>{nullptr, &w.polarity};
  if (field == "cycles") return Input<Texts>{&w.cycles, nullptr};
  return std::nullopt;
}

template <typename Texts>
std::optional<Input<Texts>> RainInput(Texts& texts, std::string_view field) {
  auto& r = texts.rain;
  if (field == "drops") return Input<Texts>{&r.drops, nullptr};
  if (field == "seed") return Input<Texts>{&r.seed, nullptr};
  if (field == "radius") return Input<Texts>{&r.radius, nullptr};
  if (field == "wavelength") return Input<Texts>{&r.waveLength, nullptr};
  if (field == "rings") return Input<Texts>{&r.rings, nullptr};
  if (field == "life") return Input<Texts>{&r.life, nullptr};
  if (field == "amplitude") return Input<Texts>{&r.amplitude, nullptr};
  if (field == "variation") return Input<Texts>{&r.variation, nullptr};
  if (field == "overlap") return Input<Texts>{nullptr, &r.overlap};
  return std::nullopt;
}

constexpr const char* kRainFields[] = {"drops",     "seed",     "radius",    "wavelength", "rings",
                                       "life",      "amplitude", "variation", "overlap"};

template <typename Texts>
std::optional<Input<Texts>> InputOfKey(Texts& texts, std::string_view key) {
  if (key == "size") return Input<Texts>{&texts.size, nullptr};
  if (key == "gain") return Input<Texts>{&texts.gain, nullptr};
  if (key == "normalize") return Input<Texts>{nullptr, &texts.normalize};
  if (key == "adjust_screen") return Input<Texts>{nullptr, &texts.adjustScreen};
  if (key == "tile") return Input<Texts>{nullptr, &texts.tile};
  if (key == "frames") return Input<Texts>{&texts.frames, nullptr};
  const std::size_t dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  if (key.substr(0, dot) == "rain") return RainInput(texts, key.substr(dot + 1));
  const auto wave = WaveIndexAfter(key.substr(0, dot), "wave");
  if (!wave) return std::nullopt;
  return WaveInput(texts, *wave, key.substr(dot + 1));
}

template <typename Texts>
Input<Texts> KnownInput(Texts& texts, std::string_view key) {
  if (const auto input = InputOfKey(texts, key)) return *input;
  throw SettingsError(std::string(key) +
                      ": unknown key; the keys are size, gain, normalize, adjust_screen, tile, frames and waveN.center_x, "
                      "waveN.center_y, waveN.wavelength, waveN.amplitude, waveN.polarity, waveN.cycles for N = 1 to 4, and "
                      "rain.drops, rain.seed, rain.radius, rain.wavelength, rain.rings, rain.life, rain.amplitude, "
                      "rain.variation, rain.overlap");
}

// The window's control names: per wave "CenterX1" ... and the single fields "TextureSize1" etc.
std::optional<Input<const SettingsTexts>> InputOfControl(const SettingsTexts& texts, std::string_view name) {
  using In = Input<const SettingsTexts>;
  if (name == "TextureSize1") return In{&texts.size, nullptr};
  if (name == "TotalGain1") return In{&texts.gain, nullptr};
  if (name == "Normalize1") return In{nullptr, &texts.normalize};
  if (name == "AdjustScreen1") return In{nullptr, &texts.adjustScreen};
  if (name == "Tile1") return In{nullptr, &texts.tile};
  if (name == "Frames1") return In{&texts.frames, nullptr};
  static constexpr std::pair<std::string_view, std::string_view> kWaveControls[] = {
      {"CenterX", "center_x"}, {"CenterY", "center_y"},  {"WaveLength", "wavelength"},
      {"Amplitude", "amplitude"}, {"Polarity", "polarity"}, {"Cycles", "cycles"}};
  for (const auto& [stem, field] : kWaveControls) {
    if (const auto wave = WaveIndexAfter(name, stem)) return WaveInput(texts, *wave, field);
  }
  static constexpr std::pair<std::string_view, std::string_view> kRainControls[] = {
      {"RainDrops1", "drops"}, {"RainSeed1", "seed"}, {"RainRadius1", "radius"}, {"RainWaveLength1", "wavelength"},
      {"RainRings1", "rings"}, {"RainLife1", "life"},  {"RainAmplitude1", "amplitude"}, {"RainVariation1", "variation"},
      {"RainOverlap1", "overlap"}};
  for (const auto& [control, field] : kRainControls) {
    if (name == control) return RainInput(texts, field);
  }
  return std::nullopt;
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
  const auto input = InputOfControl(texts_, name);
  if (!input || input->text == nullptr) throw std::logic_error("no text field named " + std::string(name));
  return *input->text;
}

bool TextsSettingsSource::IsChecked(std::string_view name) const {
  const auto input = InputOfControl(texts_, name);
  if (!input || input->check == nullptr) throw std::logic_error("no check box named " + std::string(name));
  return *input->check;
}

std::string TextsSettingsSource::DecimalSeparator() const { return decimalSeparator_; }

const std::vector<std::string>& SettingsKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all = {"size", "gain", "normalize", "adjust_screen", "tile", "frames"};
    for (int n = 1; n <= heightfield::kWaveCount; ++n) {
      const std::string wave = "wave" + std::to_string(n) + ".";
      for (const char* field : {"center_x", "center_y", "wavelength", "amplitude", "polarity", "cycles"}) {
        all.push_back(wave + field);
      }
    }
    for (const char* field : kRainFields) all.push_back(std::string("rain.") + field);
    return all;
  }();
  return keys;
}

std::optional<std::string> KeyOfControl(std::string_view name) {
  // A control and a key name the same input when they lead to the same member of one SettingsTexts.
  const SettingsTexts texts;
  const auto control = InputOfControl(texts, name);
  if (!control) return std::nullopt;
  for (const std::string& key : SettingsKeys()) {
    const auto input = InputOfKey(texts, key);
    if (input && input->text == control->text && input->check == control->check) return key;
  }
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
  return TextOfKey(texts, key) == TextOfKey(SettingsTexts::StartUp(), key);
}

bool IsCheckKey(std::string_view key) {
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
