#include "settings/setting_names.h"

#include <optional>

#include "settings/settings_texts.h"

namespace settings {
namespace {

struct Caption {
  std::string_view stem;     // the control's name without its wave digit
  std::string_view caption;  // shown after "WaveN " for a wave's field
};

constexpr Caption kWaveCaptions[] = {
    {"CenterX", "Center X"}, {"CenterY", "Center Y"},   {"WaveLength", "WaveLength"},
    {"Amplitude", "Amplitude"}, {"Cycles", "Cycles"},
};

constexpr Caption kRainCaptions[] = {
    {"RainDrops1", "Drops"}, {"RainSeed1", "Seed"},   {"RainRadius1", "Radius"},       {"RainWaveLength1", "WaveLength"},
    {"RainRings1", "Rings"}, {"RainLife1", "Life"},   {"RainAmplitude1", "Amplitude"}, {"RainVariation1", "Variation"},
    {"RainOverlap1", "Overlap"},
};

}  // namespace

std::string CaptionOfControl(std::string_view control) {
  if (control == "TextureSize1") return "Texture Size";
  if (control == "TotalGain1") return "Gain";
  if (control == "Frames1") return "Frames";
  for (const Caption& rain : kRainCaptions)
    if (control == rain.stem) return "Rain " + std::string(rain.caption);
  for (const Caption& wave : kWaveCaptions) {
    if (control.size() == wave.stem.size() + 1 && control.starts_with(wave.stem))
      return "Wave" + std::string(1, control.back()) + " " + std::string(wave.caption);
  }
  return std::string(control);
}

std::string SettingName(std::string_view control) {
  const std::optional<std::string> key = KeyOfControl(control);
  return key ? CaptionOfControl(control) + " (" + *key + ")" : CaptionOfControl(control);
}

std::string NamingSetting(std::string_view control, const std::string& message) {
  const std::string name = SettingName(control);
  if (message.starts_with(name + ":")) return message;
  return name + ": " + message;
}

}  // namespace settings
