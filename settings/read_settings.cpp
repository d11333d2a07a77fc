#include "settings/read_settings.h"

#include <string>

#include "heightfield/rain.h"
#include "numbers/conversion_error.h"
#include "numbers/float_text.h"
#include "numbers/integer_text.h"

namespace settings {

using numbers::Extended;
using heightfield::RainSettings;
using heightfield::SettingsLog;
using heightfield::WaveSettings;
namespace {

std::string FieldName(const char* stem, int wave) { return stem + std::to_string(wave + 1); }

const char* TrueOrFalse(bool value) { return value ? "True" : "False"; }

// One rain field: its caption on the Rain page, its settings key, and the values it allows, for messages
// that name the setting and its range.
struct RainField {
  const char* control;
  const char* caption;
  const char* key;
  std::string allowed;
};

std::string Named(const RainField& field) {
  return std::string("Rain ") + field.caption + " (" + field.key + ")";
}

// The rain's fields, drops first; read only when drops is above 0.
void ReadRain(WaveSettings& settings, const SettingsSource& source, const std::string& separator) {
  RainSettings& rain = settings.xRain;
  const std::string point = separator;
  const RainField drops{"RainDrops1", "Drops", "rain.drops", "0 to 1000000"};
  const RainField seed{"RainSeed1", "Seed", "rain.seed", "any 32-bit integer"};
  const RainField radius{"RainRadius1", "Radius", "rain.radius", "above 0, at most 1000000"};
  const RainField waveLength{"RainWaveLength1", "WaveLength", "rain.wavelength", "0" + point + "01 to 1000000"};
  const RainField rings{"RainRings1", "Rings", "rain.rings", "1 to 1000"};
  const RainField life{"RainLife1", "Life", "rain.life", "above 0, at most 1"};
  const RainField amplitude{"RainAmplitude1", "Amplitude", "rain.amplitude", "-1000000 to 1000000"};
  const RainField variation{"RainVariation1", "Variation", "rain.variation", "at least 0, below 1"};

  // A text that does not convert, or a value outside the range, stops here with the setting and its range
  // named; the fields read before keep their new values, as everywhere.
  const auto refuse = [](const RainField& field, const std::string& what) {
    throw FieldConversionError(Named(field) + ": " + what + " (allowed: " + field.allowed + ")", field.control);
  };
  const auto integer = [&](const RainField& field, bool (*allowed)(std::int32_t)) {
    const std::string text = source.FieldText(field.control);
    std::int32_t value = 0;
    try {
      value = numbers::ParseInteger(text);
    } catch (const numbers::ConversionError& error) {
      refuse(field, error.what());
    }
    if (!allowed(value)) refuse(field, "'" + text + "' is out of range");
    return value;
  };
  const auto extended = [&](const RainField& field, bool (*allowed)(Extended)) {
    const std::string text = source.FieldText(field.control);
    Extended value = 0;
    try {
      value = numbers::ParseExtended(text, separator);
    } catch (const numbers::ConversionError& error) {
      refuse(field, error.what());
    }
    if (!allowed(value)) refuse(field, "'" + text + "' is out of range");
    return value;
  };

  rain.drops = integer(drops, heightfield::rain::DropsAllowed);
  if (rain.drops == 0) return;  // no rain: the other texts are not in use, whatever they hold
  rain.seed = integer(seed, [](std::int32_t) { return true; });
  rain.radius = extended(radius, heightfield::rain::RadiusAllowed);
  rain.waveLength = extended(waveLength, heightfield::rain::WaveLengthAllowed);
  rain.rings = integer(rings, heightfield::rain::RingsAllowed);
  rain.life = extended(life, heightfield::rain::LifeAllowed);
  rain.amplitude = extended(amplitude, heightfield::rain::AmplitudeAllowed);
  rain.variation = extended(variation, heightfield::rain::VariationAllowed);
  rain.overlap = source.IsChecked("RainOverlap1");
  if (settings.xTile && !heightfield::rain::FitsTile(rain.radius, rain.variation, settings.xTextureSize[0])) {
    auto general = [&](Extended value) { return numbers::FormatGeneral(value, separator); };
    const int side = settings.xTextureSize[0];
    throw FieldConversionError(
        "Rain Radius (rain.radius): with Tile on, radius \u00D7 (1 + variation) must be at most half the texture "
        "size, and " + general(rain.radius) + " \u00D7 (1 + " + general(rain.variation) + ") = " +
        general(heightfield::rain::LargestRadius(rain.radius, rain.variation)) + " is more than " + numbers::FormatInteger(side) +
        " / 2 = " + general(static_cast<Extended>(side) / 2),
        radius.control);
  }
}

void LogRain(const RainSettings& rain, SettingsLog& log, const std::string& separator) {
  auto general = [&](Extended value) { return numbers::FormatGeneral(value, separator); };
  log.AppendLine("<<<Rain>>>");
  log.AppendLine("Drops : " + numbers::FormatInteger(rain.drops));
  log.AppendLine("Seed : " + numbers::FormatInteger(rain.seed));
  log.AppendLine("Radius : " + general(rain.radius));
  log.AppendLine("WaveLength : " + general(rain.waveLength));
  log.AppendLine("Rings : " + numbers::FormatInteger(rain.rings));
  log.AppendLine("Life : " + general(rain.life));
  log.AppendLine("Amplitude : " + general(rain.amplitude));
  log.AppendLine("Variation : " + general(rain.variation));
  // Only when off, so that the rain's block is the one it was before drops could be kept apart.
  if (!rain.overlap) log.AppendLine(std::string("Overlap : ") + TrueOrFalse(rain.overlap));
}

}  // namespace

void ReadSettings(WaveSettings& settings, const SettingsSource& source, SettingsLog& log) {
  const std::string separator = source.DecimalSeparator();
  // Every conversion names its field when it fails.
  auto named = [](const std::string& name, auto convert) {
    try {
      return convert();
    } catch (const numbers::ConversionError& error) {
      throw FieldConversionError(error.what(), name);
    }
  };
  auto readInteger = [&](const std::string& name) {
    return named(name, [&] { return numbers::ParseInteger(source.FieldText(name)); });
  };
  auto readExtended = [&](const std::string& name) {
    return named(name, [&] { return numbers::ParseExtended(source.FieldText(name), separator); });
  };

  // Each value is stored as soon as it converts: when a later field fails, the earlier ones keep their new
  // values and the rest their old ones, just as the user sees the command stop at that field.
  for (int i = 0; i < heightfield::kWaveCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    settings.Xo.at(at) = readInteger(FieldName("CenterX", i));
    settings.Yo.at(at) = readInteger(FieldName("CenterY", i));
    settings.xWaveLength.at(at) = readExtended(FieldName("WaveLength", i));
    settings.xAmplitude.at(at) = readExtended(FieldName("Amplitude", i));
    settings.xPolarity.at(at) = source.IsChecked(FieldName("Polarity", i));
  }
  // There is one texture-size field: the texture is square, and both sides are read from it.
  settings.xTextureSize[0] = readInteger("TextureSize1");
  settings.xTextureSize[1] = readInteger("TextureSize1");
  settings.xAdjust = source.IsChecked("AdjustScreen1");
  settings.xGain = readExtended("TotalGain1");
  settings.xNormalize = source.IsChecked("Normalize1");
  // Loops and tiles, after everything the window had before them, so that a failure in one of theirs
  // leaves every older field converted as it always was.
  settings.xTile = source.IsChecked("Tile1");
  const std::int32_t frames = readInteger("Frames1");
  if (frames < 1) {
    throw FieldConversionError(
        "'" + source.FieldText("Frames1") + "' is not a valid number of frames: a loop has 1 or more", "Frames1");
  }
  settings.xFrames = frames;
  for (int i = 0; i < heightfield::kWaveCount; ++i) settings.xCycles.at(static_cast<std::size_t>(i)) = readInteger(FieldName("Cycles", i));
  // Rain last of all, for the same reason.
  ReadRain(settings, source, separator);

  auto general = [&](numbers::Extended value) { return numbers::FormatGeneral(value, separator); };
  log.AppendLine("<<< Settings >>>");
  log.AppendLine("TextureSizeX : " + numbers::FormatInteger(settings.xTextureSize[0]));
  log.AppendLine("TextureSizeY : " + numbers::FormatInteger(settings.xTextureSize[1]));
  log.AppendLine(std::string("Adjust Screen : ") + TrueOrFalse(settings.xAdjust));
  log.AppendLine("Gain : " + general(settings.xGain));
  log.AppendLine(std::string("Normalize : ") + TrueOrFalse(settings.xNormalize));
  // Lines of loops and tiles only where they differ from the start: a block of the still, untiled picture
  // is the block it always was.
  if (settings.xTile) log.AppendLine("Tile : True");
  if (settings.xFrames != 1) log.AppendLine("Frames : " + numbers::FormatInteger(settings.xFrames));
  for (int i = 0; i < heightfield::kWaveCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // The record counts waves from 0 while the window's pages are captioned from 1.
    log.AppendLine("<<<Wave " + numbers::FormatInteger(i) + ">>>");
    log.AppendLine("Xo : " + numbers::FormatInteger(settings.Xo[at]));
    log.AppendLine("Yo : " + numbers::FormatInteger(settings.Yo[at]));
    log.AppendLine("WaveLength : " + general(settings.xWaveLength[at]));
    log.AppendLine("Amplitude  : " + general(settings.xAmplitude[at]));
    log.AppendLine(std::string("Polarity : ") + TrueOrFalse(settings.xPolarity[at]));
    if (settings.xCycles[at] != 1) log.AppendLine("Cycles : " + numbers::FormatInteger(settings.xCycles[at]));
  }
  // The rain's lines only while it is in use: with no drops the block is the one it always was.
  if (settings.xRain.drops > 0) LogRain(settings.xRain, log, separator);
  log.AppendLine("-------------------");
}

}  // namespace settings
