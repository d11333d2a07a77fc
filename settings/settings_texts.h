#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "settings/settings_source.h"

namespace settings {

// One wave's inputs as the window holds them: the field texts byte for byte as typed (UTF-8), and the
// check state.
struct WaveTexts {
  std::string centerX;
  std::string centerY;
  std::string waveLength;
  std::string amplitude;
  bool polarity = false;
  std::string cycles = "1";  // wavelengths travelled outward in one loop

  friend bool operator==(const WaveTexts&, const WaveTexts&) = default;
};

// The rain's inputs (heightfield::RainSettings), texts byte for byte as typed, and the check state. With a
// drops text that reads as 0 the rain is not in use and the other inputs are neither converted nor written
// anywhere.
struct RainTexts {
  std::string drops = "0";
  std::string seed = "1";
  std::string radius = "48";
  std::string waveLength = "6";
  std::string rings = "3";
  std::string life = "0.25";
  std::string amplitude = "1";
  std::string variation = "0.3";
  bool overlap = true;  // whether drops may overlap

  friend bool operator==(const RainTexts&, const RainTexts&) = default;
};

// All the window's inputs, before any conversion. waves[0] is the window's wave 1.
struct SettingsTexts {
  std::array<WaveTexts, heightfield::kWaveCount> waves;
  std::string size;
  std::string gain;
  bool normalize = false;
  bool adjustScreen = false;
  bool tile = false;          // the picture repeats with the texture size as its period
  std::string frames = "1";   // frames in one loop; 1 is the still picture
  RainTexts rain;

  // The texts and check states the window starts with.
  static SettingsTexts StartUp();

  friend bool operator==(const SettingsTexts&, const SettingsTexts&) = default;
};

// The window's controls read from texts: ReadSettings over this source converts exactly what it would
// convert from a window showing the same texts and check states. Control names are the window's
// ("CenterX1" ... "Polarity4", "Cycles1" ... "Cycles4", "TextureSize1", "TotalGain1", "Normalize1",
// "AdjustScreen1", "Tile1", "Frames1", "RainDrops1" ... "RainVariation1", "RainOverlap1"); asking for any
// other name is a programming fault and throws std::logic_error. The texts are copied.
class TextsSettingsSource : public SettingsSource {
 public:
  TextsSettingsSource(const SettingsTexts& texts, std::string decimalSeparator);

  std::string FieldText(std::string_view name) const override;
  bool IsChecked(std::string_view name) const override;
  std::string DecimalSeparator() const override;

 private:
  SettingsTexts texts_;
  std::string decimalSeparator_;
};

// The settings keys, as a settings file and a command line's "--set KEY=TEXT" spell them, in a stable
// order: size, gain, normalize, adjust_screen, tile, frames, then for wave1 to wave4 waveN.center_x,
// waveN.center_y, waveN.wavelength, waveN.amplitude, waveN.polarity, waveN.cycles, then rain.drops,
// rain.seed, rain.radius, rain.wavelength, rain.rings, rain.life, rain.amplitude, rain.variation,
// rain.overlap.
const std::vector<std::string>& SettingsKeys();

// The key of the window control `name` ("WaveLength2" -> "wave2.wavelength", "TextureSize1" -> "size"), as
// ReadSettings asks a source for it; nothing for a name that is no control of the window's.
std::optional<std::string> KeyOfControl(std::string_view name);

// Whether the input named by `key` holds its start-up text or check state. Loops, tiles and the rain's
// overlap came after the rest: a settings file or log block leaves their keys out while they are at their
// start-up values, so what was written before they existed is written the same today.
bool IsAtStartUp(const SettingsTexts& texts, std::string_view key);
// Whether `key` is one of those that are left out at their start-up values.
bool IsLeftOutAtStartUp(std::string_view key);

// Whether the rain is in use: its drops text does not read as the integer 0 (a text that does not read as
// an integer counts as in use, so that it is kept and refused where it is converted). Rain not in use
// leaves every settings file and log block as it was before rain existed.
bool RainInUse(const SettingsTexts& texts);

// Whether `key` names a check box (its text is "true" or "false") rather than a numeric field.
// Throws SettingsError for an unknown key.
bool IsCheckKey(std::string_view key);

// Sets the input named by `key`. A numeric field takes `text` byte for byte, unchecked; a check box takes
// exactly "true" or "false". Throws SettingsError naming the key for an unknown key or another check text;
// `texts` is then unchanged.
void SetByKey(SettingsTexts& texts, std::string_view key, std::string_view text);

// The text of the input named by `key`: a field's text, or "true"/"false" for a check box.
// Throws SettingsError for an unknown key.
std::string TextOfKey(const SettingsTexts& texts, std::string_view key);

}  // namespace settings
