#pragma once

#include <string>
#include <utility>

#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "numbers/conversion_error.h"
#include "settings/settings_source.h"

namespace settings {

// The error ReadSettings throws for a field whose text does not convert or lies outside its range: a
// numbers::ConversionError with the conversion's own message, naming the field too ("CenterX1",
// "TextureSize1", "Frames1", ...), so that a caller can say which field without reading them again.
class FieldConversionError : public numbers::ConversionError {
 public:
  FieldConversionError(const std::string& message, std::string field)
      : numbers::ConversionError(message), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

// Converts the 18 numeric field texts (19 conversions: the texture size is read twice, once for each side)
// and the 6 check boxes into `settings`, in the fixed order wave 1 to wave 4 (centre X, centre Y,
// wavelength, amplitude, polarity), texture size twice, Adjust Screen, gain, Normalize, storing each value
// right after its conversion; then the loop and tile inputs: Tile, Frames (an integer of 1 or more) and the
// four waves' Cycles; then the rain: Drops ("RainDrops1", 0 to 1000000) and, only when it is above 0, Seed,
// Radius, WaveLength, Rings, Life, Amplitude and Variation ("RainSeed1" ... "RainVariation1") within the
// ranges of rain.h, the Overlap check box ("RainOverlap1"), and with Tile on the rule that every drop fits
// within half the texture. With drops 0 the rain's other members keep what they held.
// Then appends the settings record to `log`: 31 lines, and a "Tile : True" line after "Normalize", a
// "Frames : N" line after that and a "Cycles : C" line after a wave's "Polarity" where those differ from
// their start-up values (off, 1, 1); with drops above 0, the rain's nine lines ("<<<Rain>>>", "Drops : N",
// ..., "Variation : V") and, with Overlap off, "Overlap : False" after them, before the closing line.
// A text that does not convert, or a rain value outside its range, throws FieldConversionError (a rain
// message names the setting and its range): the fields read before it hold their new values, the later
// ones keep theirs, and nothing is logged.
// The per-wave arrays must already be sized (WaveSettings::SizeWaveArrays).
void ReadSettings(heightfield::WaveSettings& settings, const SettingsSource& source, heightfield::SettingsLog& log);

}  // namespace settings
