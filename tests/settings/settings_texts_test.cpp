/*
 * Checks that settings held as texts by key behave like the same settings held in the window's
 * controls. A keyed source and a table of controls both go through ReadSettings, and the two
 * outcomes must agree in error text, log lines and the stored values compared, even when the read
 * breaks off. The remaining tests work on the keys themselves: their order, that each reaches its
 * own input, how control names map to them, and that a refused key or check text changes nothing.
 */
#include "settings/settings_texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "numbers/conversion_error.h"
#include "settings/read_settings.h"
#include "settings/settings_error.h"
#include "tests/settings/settings_test_support.h"
#include "tests/settings/settings_texts_printer.h"

namespace settings {
namespace {

using settings::ReadSettings;
using settings::SettingsSource;
using heightfield::WaveSettings;

using heightfield::test_support::LineLog;
using heightfield::test_support::TableSource;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The outcome of ReadSettings: what it stored, what it logged, and the error it threw, if any.
struct Outcome {
  WaveSettings settings;
  std::vector<std::string> lines;
  std::string error;
};

// Only a ConversionError becomes part of the outcome; any other exception escapes and fails the
// calling test. An empty error therefore means the read ran to its end.
Outcome Read(const settings::SettingsSource& source) {
  Outcome outcome;
  outcome.settings.SizeWaveArrays();
  LineLog log;
  try {
    settings::ReadSettings(outcome.settings, source, log);
  } catch (const numbers::ConversionError& e) {
    outcome.error = e.what();
  }
  // Copied after the catch, so that a read that throws still yields the lines logged before it
  // stopped.
  outcome.lines = log.lines;
  return outcome;
}

// Uses EXPECT throughout, so one mismatch does not hide the others. After a failed read the values
// compared include whatever was stored before the throw, which helps show two sources stopping at
// different fields.
void ExpectSameOutcome(const Outcome& fromTexts, const Outcome& fromTable) {
  EXPECT_EQ(fromTexts.error, fromTable.error);
  EXPECT_EQ(fromTexts.lines, fromTable.lines);
  const WaveSettings& a = fromTexts.settings;
  const WaveSettings& b = fromTable.settings;
  EXPECT_EQ(a.Xo, b.Xo);
  EXPECT_EQ(a.Yo, b.Yo);
  EXPECT_EQ(a.xWaveLength, b.xWaveLength);
  EXPECT_EQ(a.xAmplitude, b.xAmplitude);
  EXPECT_EQ(a.xPolarity, b.xPolarity);
  EXPECT_EQ(a.xTextureSize, b.xTextureSize);
  EXPECT_EQ(a.xAdjust, b.xAdjust);
  EXPECT_EQ(a.xGain, b.xGain);
  EXPECT_EQ(a.xNormalize, b.xNormalize);
  EXPECT_EQ(a.xTile, b.xTile);
  EXPECT_EQ(a.xFrames, b.xFrames);
  EXPECT_EQ(a.xCycles, b.xCycles);
}

// Distinct texts in every field, written both into SettingsTexts (by key) and into the window's table (by
// control name): a field mapped to the wrong control shows up as a different value or log line.
struct TwinSources {
  TwinSources() : texts(SettingsTexts::StartUp()) {
    Put("size", "TextureSize1", "$1F");
    Put("gain", "TotalGain1", " 2,5 ");
    PutCheck("normalize", "Normalize1", true);
    PutCheck("adjust_screen", "AdjustScreen1", false);
    PutCheck("tile", "Tile1", true);
    Put("frames", "Frames1", "0x10");
    // For n = 3 this gives center "31" and "-32", wavelength "3,25", amplitude "3E-3", polarity
    // off and cycles "-1". Putting n into each text keeps the four waves apart, so a swap between
    // waves shows as well as a swap between fields.
    for (int n = 1; n <= 4; ++n) {
      const std::string wave = "wave" + std::to_string(n) + ".";
      const std::string control = std::to_string(n);
      Put(wave + "center_x", "CenterX" + control, std::to_string(10 * n + 1));
      Put(wave + "center_y", "CenterY" + control, "-" + std::to_string(10 * n + 2));
      Put(wave + "wavelength", "WaveLength" + control, std::to_string(n) + ",25");
      Put(wave + "amplitude", "Amplitude" + control, std::to_string(n) + "E-" + std::to_string(n));
      PutCheck(wave + "polarity", "Polarity" + control, n % 2 == 0);
      Put(wave + "cycles", "Cycles" + control, std::to_string(2 - n));
    }
    // The gain and the wavelengths above are written with a comma, so a TextsSettingsSource
    // compared with this table has to be given "," too.
    table.separator = ",";
  }

  // The two names are checked differently: SetByKey throws on an unknown key, while operator[] on
  // the map silently adds an unknown control. Calling this again for the same pair replaces the
  // text on both sides, which lets a test spoil one field after construction.
  void Put(const std::string& key, const std::string& control, const std::string& text) {
    SetByKey(texts, key, text);
    table.texts[control] = text;
  }
  void PutCheck(const std::string& key, const std::string& control, bool checked) {
    SetByKey(texts, key, checked ? "true" : "false");
    table.checks[control] = checked;
  }

  SettingsTexts texts;
  TableSource table;
};

TEST(TextsSettingsSourceTest, StartUpReadsAsTheWindowsStartUpValues) {
  const Outcome fromTexts = Read(TextsSettingsSource(SettingsTexts::StartUp(), "."));
  ExpectSameOutcome(fromTexts, Read(TableSource()));
  EXPECT_EQ(fromTexts.error, "");
  EXPECT_EQ(fromTexts.lines.size(), 31u);
}

TEST(TextsSettingsSourceTest, EveryFieldReadsAsTheSameControlOfTheWindow) {
  TwinSources twins;
  const Outcome fromTexts = Read(TextsSettingsSource(twins.texts, ","));
  ExpectSameOutcome(fromTexts, Read(twins.table));
  EXPECT_EQ(fromTexts.error, "");
  // The lines of loops and tiles are there, as the values differ from the start: tile, frames, and the
  // cycles of waves 2 to 4 (wave 1 has the start-up 1).
  EXPECT_EQ(fromTexts.lines.size(), 31u + 2 + 3);
}

TEST(TextsSettingsSourceTest, AFailingFieldStopsAtTheSamePlaceAsTheWindow) {
  TwinSources twins;
  // Replaces the "3,25" from the constructor in both sources. The fields read before this one are
  // still valid, so the comparison covers the lines and values that come before the failure.
  twins.Put("wave3.wavelength", "WaveLength3", "1e3x");
  const Outcome fromTexts = Read(TextsSettingsSource(twins.texts, ","));
  ExpectSameOutcome(fromTexts, Read(twins.table));
  EXPECT_EQ(fromTexts.error, "'1e3x' is not a valid floating point value");
}

TEST(TextsSettingsSourceTest, UnknownControlIsAProgrammingFault) {
  const TextsSettingsSource source(SettingsTexts::StartUp(), ".");
  EXPECT_THROW(source.FieldText("CenterX5"), std::logic_error);
  // A control that exists is still refused when asked for as the wrong kind: a check box has no
  // field text, and a text field has no check state.
  EXPECT_THROW(source.FieldText("Polarity1"), std::logic_error);
  EXPECT_THROW(source.IsChecked("TotalGain1"), std::logic_error);
  EXPECT_THROW(source.FieldText("RainOverlap1"), std::logic_error);
}

TEST(SettingsKeysTest, KeysComeInTheirStableOrder) {
  const std::vector<std::string>& keys = SettingsKeys();
  // 6 top-level keys, 4 waves of 6 keys and 9 rain keys make 39. Wave n starts at index 6 + 6 * (n
  // - 1), so wave4.cycles is 18 + 6 + 5 = 29 and the rain begins at 30. ASSERT stops here on a
  // wrong size, as the iterators and indexes below would otherwise run past the end.
  ASSERT_EQ(keys.size(), 39u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 12),
            (std::vector<std::string>{"size", "gain", "normalize", "adjust_screen", "tile", "frames",
                                      "wave1.center_x", "wave1.center_y", "wave1.wavelength", "wave1.amplitude",
                                      "wave1.polarity", "wave1.cycles"}));
  EXPECT_EQ(keys[29], "wave4.cycles");
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 30, keys.end()),
            (std::vector<std::string>{"rain.drops", "rain.seed", "rain.radius", "rain.wavelength", "rain.rings",
                                      "rain.life", "rain.amplitude", "rain.variation", "rain.overlap"}));
}

TEST(SettingsKeysTest, EveryKeySetsItsOwnInput) {
  // Give each key a different text; reading every key back catches two keys sharing one input.
  SettingsTexts texts = SettingsTexts::StartUp();
  const std::vector<std::string>& keys = SettingsKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The index makes each text unique. Check keys accept only "true" or "false", so they cannot
    // be told apart this way and get separate checks below.
    SetByKey(texts, keys[i], IsCheckKey(keys[i]) ? "true" : "text " + std::to_string(i));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(TextOfKey(texts, keys[i]), IsCheckKey(keys[i]) ? "true" : "text " + std::to_string(i)) << keys[i];
  }
  // Reading back by key alone would miss two keys swapped consistently in both directions, so some
  // inputs are also checked by member. Here waves[2] is wave3: 6 top-level keys, two waves of 6
  // and offset 3 for the amplitude give "text 21".
  EXPECT_EQ(texts.waves[2].amplitude, "text " + std::to_string(6 + 2 * 6 + 3));
  EXPECT_EQ(texts.waves[3].cycles, "text 29");
  EXPECT_EQ(texts.frames, "text 5");
  EXPECT_TRUE(texts.tile);
  EXPECT_TRUE(texts.waves[3].polarity);
  EXPECT_TRUE(texts.adjustScreen);

  SetByKey(texts, "wave2.polarity", "false");
  EXPECT_EQ(TextOfKey(texts, "wave2.polarity"), "false");
  EXPECT_FALSE(texts.waves[1].polarity);
  // The one check box that starts checked: "true" above could not tell its input from another's.
  SetByKey(texts, "rain.overlap", "false");
  EXPECT_EQ(TextOfKey(texts, "rain.overlap"), "false");
  EXPECT_FALSE(texts.rain.overlap);
  // Still checked after the overlap was cleared, so the two keys do not share an input.
  EXPECT_TRUE(texts.tile);
}

TEST(SettingsKeysTest, ControlsNameTheirKeys) {
  // The last row's names have no key: a wave number past 4, a key given in place of a control
  // name, and an empty name.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"CenterX1", "wave1.center_x"},  {"CenterY2", "wave2.center_y"},    {"WaveLength3", "wave3.wavelength"},
      {"Amplitude4", "wave4.amplitude"}, {"Polarity2", "wave2.polarity"}, {"Cycles4", "wave4.cycles"},
      {"TextureSize1", "size"},        {"TotalGain1", "gain"},            {"Normalize1", "normalize"},
      {"AdjustScreen1", "adjust_screen"}, {"Tile1", "tile"},              {"Frames1", "frames"},
      {"RainVariation1", "rain.variation"}, {"RainOverlap1", "rain.overlap"},
      {"CenterX5", std::nullopt},      {"size", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& [control, key] : cases) EXPECT_EQ(KeyOfControl(control), key) << control;
}

TEST(SettingsKeysTest, RefusedKeysAndCheckTextsLeaveTheTextsAlone) {
  struct Case {
    std::string key;
    std::string text;
    std::string message;
  };
  // Wave numbers outside 1 to 4 are refused, and "wave11" is not taken for wave1 with something
  // after it. Key names and check texts must match exactly, including case and spaces.
  const Case cases[] = {
      {"wave5.amplitude", "1", "wave5.amplitude: unknown key"},
      {"wave0.center_x", "1", "wave0.center_x: unknown key"},
      {"wave11.center_x", "1", "wave11.center_x: unknown key"},
      {"wave1.size", "1", "wave1.size: unknown key"},
      {"wave1", "1", "wave1: unknown key"},
      {"Size", "1", "Size: unknown key"},
      {"", "1", ": unknown key"},
      {"normalize", "True", "normalize: expected true or false, not \"True\""},
      {"wave2.polarity", "1", "wave2.polarity: expected true or false, not \"1\""},
      {"adjust_screen", " true", "adjust_screen: expected true or false, not \" true\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.text);
    // Fresh texts for each case, so a change left by one refused call cannot show up in, or be
    // hidden by, the next.
    SettingsTexts texts = SettingsTexts::StartUp();
    try {
      SetByKey(texts, c.key, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      // Compares only the start, which leaves the message free to go on with further help.
      EXPECT_THAT(e.what(), StartsWith(c.message));
    }
    EXPECT_EQ(texts, SettingsTexts::StartUp());
  }
  // Reading by an unknown key is refused with the same error type as setting one.
  EXPECT_THROW(TextOfKey(SettingsTexts::StartUp(), "wave5.amplitude"), SettingsError);
}

}  // namespace
}  // namespace settings
