#include "heightfield/read_settings.h"

#include <string>

#include "numbers/conversion_error.h"
#include "numbers/float_text.h"
#include "numbers/integer_text.h"

namespace heightfield {
namespace {

std::string FieldName(const char* stem, int wave) { return stem + std::to_string(wave + 1); }

const char* TrueOrFalse(bool value) { return value ? "True" : "False"; }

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
  for (int i = 0; i < kWaveCount; ++i) {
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
  for (int i = 0; i < kWaveCount; ++i) settings.xCycles.at(static_cast<std::size_t>(i)) = readInteger(FieldName("Cycles", i));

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
  for (int i = 0; i < kWaveCount; ++i) {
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
  log.AppendLine("-------------------");
}

}  // namespace heightfield
