/*
 * Runs ReadSettings against a table of input texts and check boxes, and compares three results:
 * the values stored in WaveSettings, the lines sent to the log, and the text of a ConversionError.
 * The tests pin one reading order: the fields of each wave in turn, then texture size, gain and
 * their neighbours, then frames and cycles, and rain last. A read that fails keeps what it
 * converted before the bad field, leaves later fields alone and logs nothing. The wave arrays are
 * sized before each read. Tests change a few table entries and rely on the stored defaults for the
 * rest.
 */
#include "settings/read_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numbers/conversion_error.h"
#include "tests/settings/settings_test_support.h"

namespace heightfield {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

using test_support::LineLog;
using test_support::TableSource;

// GoogleTest builds a new fixture for each test, so a changed source text or a logged line cannot
// reach the next test. The source starts with the stored defaults, and a test overrides just the
// entries it is about.
class ReadSettingsTest : public ::testing::Test {
 protected:
  // Gives each wave array its elements 0 to 3, which some test bodies write by index before the
  // first read.
  ReadSettingsTest() { settings.SizeWaveArrays(); }

  WaveSettings settings;
  TableSource source;
  LineLog log;
};

// The record logged for the stored defaults: 6 general lines, 4 waves of 6 lines and a closing
// rule, 31 in all. Line k of wave i stands at index 6 + 6 * i + k, so the first amplitude is at
// index 10. Tile, frames, cycles and rain have no line here because they still hold their start
// values.
std::vector<std::string> DefaultLog() {
  std::vector<std::string> lines = {"<<< Settings >>>", "TextureSizeX : 512", "TextureSizeY : 512",
                                    "Adjust Screen : False", "Gain : 1", "Normalize : False"};
  for (int i = 0; i < 4; ++i) {
    // Headings count waves from 0, while the input names count from 1: the texts of "CenterX1"
    // appear under "<<<Wave 0>>>".
    lines.push_back("<<<Wave " + std::to_string(i) + ">>>");
    lines.push_back("Xo : 0");
    lines.push_back("Yo : 0");
    lines.push_back("WaveLength : 10");
    // The two blanks before the colon belong to the format; the other labels have one. Wave 0
    // alone starts with a height other than zero.
    lines.push_back(i == 0 ? "Amplitude  : 0.5" : "Amplitude  : 0");
    lines.push_back("Polarity : False");
  }
  lines.push_back("-------------------");
  return lines;
}

TEST_F(ReadSettingsTest, StoredDefaultsGiveTheWholeRecord) {
  settings::ReadSettings(settings, source, log);

  EXPECT_THAT(log.lines, ElementsAreArray(DefaultLog()));
  // Sizing leaves the wave arrays at zero, so 10 and 0.5 can only have come from the read.
  EXPECT_EQ(settings.xWaveLength[0], 10.0L);
  EXPECT_EQ(settings.xAmplitude[0], 0.5L);
  EXPECT_EQ(settings.xAmplitude[3], 0.0L);
  EXPECT_EQ(settings.xTextureSize[0], 512);
  EXPECT_EQ(settings.xTextureSize[1], 512);
  EXPECT_EQ(settings.xGain, 1.0L);
}

TEST_F(ReadSettingsTest, EveryFieldLandsInItsOwnSettingAndLine) {
  // Distinct values per field catch a field read into the wrong wave or logged under the wrong label.
  for (int n = 1; n <= 4; ++n) {
    const std::string wave = std::to_string(n);
    source.texts["CenterX" + wave] = std::to_string(10 * n + 1);
    source.texts["CenterY" + wave] = "-" + std::to_string(10 * n + 2);
    source.texts["WaveLength" + wave] = std::to_string(n) + ".25";
    source.texts["Amplitude" + wave] = std::to_string(n) + "e-5";
    source.checks["Polarity" + wave] = n % 2 == 0;
  }
  // One input supplies both texture sizes, and the $ prefix marks hexadecimal: "$10" is stored as
  // 16 twice and logged on two lines.
  source.texts["TextureSize1"] = "$10";
  source.texts["TotalGain1"] = "1e3";
  source.checks["AdjustScreen1"] = true;
  source.checks["Normalize1"] = true;

  settings::ReadSettings(settings, source, log);

  ASSERT_EQ(log.lines.size(), 31u);
  EXPECT_EQ(log.lines[1], "TextureSizeX : 16");
  EXPECT_EQ(log.lines[2], "TextureSizeY : 16");
  EXPECT_EQ(log.lines[3], "Adjust Screen : True");
  EXPECT_EQ(log.lines[4], "Gain : 1000");
  EXPECT_EQ(log.lines[5], "Normalize : True");
  for (int i = 0; i < 4; ++i) {
    // Skips the 6 general lines and then 6 lines for each earlier wave: the third wave, i = 2,
    // begins at index 18.
    const auto first = static_cast<std::size_t>(6 + 6 * i);
    const std::string n = std::to_string(i + 1);
    SCOPED_TRACE("wave " + n);
    EXPECT_EQ(log.lines[first], "<<<Wave " + std::to_string(i) + ">>>");
    EXPECT_EQ(log.lines[first + 1], "Xo : " + std::to_string(10 * (i + 1) + 1));
    EXPECT_EQ(log.lines[first + 2], "Yo : -" + std::to_string(10 * (i + 1) + 2));
    EXPECT_EQ(log.lines[first + 3], "WaveLength : " + n + ".25");
    // The log writes the converted number, not the typed text, so "1e-5" comes out as "1E-5", just
    // as the gain "1e3" comes out as 1000.
    EXPECT_EQ(log.lines[first + 4], "Amplitude  : " + n + "E-5");
    EXPECT_EQ(log.lines[first + 5], std::string("Polarity : ") + ((i + 1) % 2 == 0 ? "True" : "False"));
  }
  // Index 2 is the third wave: 10 * 3 + 1 = 31. Likewise Yo[3] is -(10 * 4 + 2) = -42.
  EXPECT_EQ(settings.Xo[2], 31);
  EXPECT_EQ(settings.Yo[3], -42);
  EXPECT_EQ(settings.xWaveLength[1], 2.25L);
  EXPECT_TRUE(settings.xPolarity[1]);
  EXPECT_FALSE(settings.xPolarity[2]);
  EXPECT_TRUE(settings.xAdjust);
  EXPECT_TRUE(settings.xNormalize);
  EXPECT_EQ(settings.xGain, 1000.0L);
}

TEST_F(ReadSettingsTest, NegativeZeroIsStoredAsTypedAndLoggedAsZero) {
  source.texts["TotalGain1"] = "-0";
  settings::ReadSettings(settings, source, log);
  EXPECT_EQ(settings.xGain, 0.0L);
  // Negative zero compares equal to zero, so the equality check above passes for either sign; the
  // sign bit is what shows that the minus was kept.
  EXPECT_TRUE(std::signbit(settings.xGain));
  EXPECT_EQ(log.lines[4], "Gain : 0");
}

// With a comma as separator, "0.5" for the first amplitude is the first text to fail. The texts
// read before it, "0", "0" and "10", hold no separator and convert either way.
TEST_F(ReadSettingsTest, CommaLocaleRefusesTheStoredPointAndAcceptsComma) {
  source.separator = ",";
  try {
    settings::ReadSettings(settings, source, log);
    FAIL() << "the stored 0.5 should not convert with a comma separator";
  } catch (const numbers::ConversionError& e) {
    EXPECT_STREQ(e.what(), "'0.5' is not a valid floating point value");
  }
  EXPECT_THAT(log.lines, IsEmpty());
  EXPECT_EQ(settings.xWaveLength[0], 10.0L);  // step 3 converted before step 4 failed
  EXPECT_EQ(settings.xAmplitude[0], 0.0L);

  // The second read uses the same settings and log. Exactly 31 lines afterwards confirm that the
  // failed attempt added none, and the amplitude is logged with the separator it was typed with.
  source.texts["Amplitude1"] = "0,5";
  settings::ReadSettings(settings, source, log);
  EXPECT_EQ(settings.xAmplitude[0], 0.5L);
  ASSERT_EQ(log.lines.size(), 31u);
  EXPECT_EQ(log.lines[10], "Amplitude  : 0,5");
}

// The failing text sits in the middle of wave 2, so the test sees both sides of the break: one
// whole wave and three fields already new, while two waves and the general fields, which are read
// after the waves, are still old.
TEST_F(ReadSettingsTest, FailureKeepsEarlierFieldsNewAndLaterFieldsOld) {
  // Start from recognisable old values in every field.
  for (std::size_t i = 0; i < 4; ++i) {
    // -7 and true differ from what the stored inputs convert to (0, 10, 0.5, False, 512, 1), so a
    // field that was read can be told from one that was not.
    settings.Xo[i] = settings.Yo[i] = -7;
    settings.xWaveLength[i] = settings.xAmplitude[i] = -7.0L;
    settings.xPolarity[i] = true;
  }
  settings.xTextureSize = {-7, -7};
  settings.xAdjust = true;
  settings.xGain = -7.0L;
  settings.xNormalize = true;
  source.texts["Amplitude2"] = "abc";

  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception. Without the outer check, a read that raised nothing would pass unnoticed.
  EXPECT_THROW(
      {
        try {
          settings::ReadSettings(settings, source, log);
        } catch (const numbers::ConversionError& e) {
          EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
          throw;
        }
      },
      numbers::ConversionError);

  // Lines are written after the whole read has succeeded, so even the completed first wave leaves
  // no partial block in the log.
  EXPECT_THAT(log.lines, IsEmpty());
  // Wave 1 and the first three fields of wave 2 were read.
  EXPECT_EQ(settings.Xo[0], 0);
  EXPECT_EQ(settings.Yo[0], 0);
  EXPECT_EQ(settings.xWaveLength[0], 10.0L);
  EXPECT_EQ(settings.xAmplitude[0], 0.5L);
  EXPECT_FALSE(settings.xPolarity[0]);
  EXPECT_EQ(settings.Xo[1], 0);
  EXPECT_EQ(settings.Yo[1], 0);
  EXPECT_EQ(settings.xWaveLength[1], 10.0L);
  // Everything from the failing field on keeps its old value.
  EXPECT_EQ(settings.xAmplitude[1], -7.0L);
  EXPECT_TRUE(settings.xPolarity[1]);
  EXPECT_EQ(settings.Xo[2], -7);
  EXPECT_EQ(settings.xWaveLength[3], -7.0L);
  EXPECT_EQ(settings.xTextureSize[0], -7);
  EXPECT_EQ(settings.xTextureSize[1], -7);
  EXPECT_TRUE(settings.xAdjust);
  EXPECT_EQ(settings.xGain, -7.0L);
  EXPECT_TRUE(settings.xNormalize);
}

// A blank after the digits is refused, though one before them is accepted in an integer field: "
// 48" reads as 48 frames in a later test. The message quotes the text with its blank, which makes
// the cause visible.
TEST_F(ReadSettingsTest, IntegerFieldErrorQuotesTheWholeText) {
  source.texts["TextureSize1"] = "512 ";
  try {
    settings::ReadSettings(settings, source, log);
    FAIL() << "a blank after the digits should not convert";
  } catch (const numbers::ConversionError& e) {
    EXPECT_STREQ(e.what(), "'512 ' is not a valid integer value");
  }
  EXPECT_THAT(log.lines, IsEmpty());
}

// Sizing extends each array to xWaveNumber elements without clearing it: {5} becomes {5, 0, 0, 0}
// and {true} becomes {true, false, false, false}. A wave length is therefore 0 until a read sets
// it.
TEST(WaveSettingsTest, SizingKeepsExistingElementsAndZeroesNewOnes) {
  WaveSettings settings;
  settings.Xo = {5};
  settings.xPolarity = {true};
  settings.SizeWaveArrays();
  EXPECT_EQ(settings.xWaveNumber, 4);
  EXPECT_EQ(settings.Xo, (std::vector<std::int32_t>{5, 0, 0, 0}));
  EXPECT_EQ(settings.xPolarity, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(settings.xWaveLength, (std::vector<numbers::Extended>(4, 0.0L)));
  EXPECT_EQ(settings.Yo.size(), 4u);
  EXPECT_EQ(settings.xAmplitude.size(), 4u);
}

}  // namespace
}  // namespace heightfield

namespace heightfield {
namespace {

// The optional lines have fixed places: Tile and Frames follow Normalize, and Cycles follows the
// Polarity of its own wave. Here that makes 31 + 2 + 3 = 36 lines.
TEST(LoopAndTileSettingsTest, LinesAppearWhereTheInputsDifferFromTheStart) {
  TableSource source;
  source.checks["Tile1"] = true;
  source.texts["Frames1"] = " 48";
  source.texts["Cycles2"] = "-3";
  source.texts["Cycles3"] = "0";
  // The largest signed 32-bit value, 2147483647, must pass through unchanged; zero and negative
  // cycle counts are valid too.
  source.texts["Cycles4"] = "$7FFFFFFF";
  WaveSettings settings;
  settings.SizeWaveArrays();
  LineLog log;
  settings::ReadSettings(settings, source, log);
  EXPECT_TRUE(settings.xTile);
  EXPECT_EQ(settings.xFrames, 48);
  EXPECT_EQ(settings.xCycles, (std::vector<std::int32_t>{1, -3, 0, 2147483647}));
  std::vector<std::string> expected = {"<<< Settings >>>", "TextureSizeX : 512", "TextureSizeY : 512",
                                       "Adjust Screen : False", "Gain : 1", "Normalize : False", "Tile : True",
                                       "Frames : 48"};
  // The first wave keeps its start value of 1 cycle and so gets no line, which the null entry
  // stands for.
  const char* cycles[] = {nullptr, "Cycles : -3", "Cycles : 0", "Cycles : 2147483647"};
  for (int i = 0; i < 4; ++i) {
    // A loop over a braced list needs elements of one type. The heading is a std::string, so the
    // literals are wrapped to match it.
    for (const std::string& line : {"<<<Wave " + std::to_string(i) + ">>>", std::string("Xo : 0"), std::string("Yo : 0"),
                                    std::string("WaveLength : 10"),
                                    std::string(i == 0 ? "Amplitude  : 0.5" : "Amplitude  : 0"),
                                    std::string("Polarity : False")})
      expected.push_back(line);
    if (cycles[i]) expected.emplace_back(cycles[i]);
  }
  expected.emplace_back("-------------------");
  EXPECT_THAT(log.lines, ElementsAreArray(expected));
}

// "0" and "-4" are valid integers but are refused as frame counts, with a message of their own;
// the other rows fail in the conversion itself. Callers meet the same exception type in both
// cases.
TEST(LoopAndTileSettingsTest, AFrameCountBelowOneOrATextThatDoesNotConvertIsAConversionError) {
  const struct {
    const char* control;
    const char* text;
    const char* message;
  } rows[] = {
      {"Frames1", "0", "'0' is not a valid number of frames: a loop has 1 or more"},
      {"Frames1", "-4", "'-4' is not a valid number of frames: a loop has 1 or more"},
      {"Frames1", "2.5", "'2.5' is not a valid integer value"},
      {"Cycles3", "", "'' is not a valid integer value"},
      {"Cycles1", "1e3", "'1e3' is not a valid integer value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " = " + row.text);
    TableSource source;
    source.texts[row.control] = row.text;
    // Differs from the stored gain of 1, so finding 2 after the failure shows that this text was
    // read.
    source.texts["TotalGain1"] = "2";
    WaveSettings settings;
    settings.SizeWaveArrays();
    LineLog log;
    try {
      settings::ReadSettings(settings, source, log);
      // ADD_FAILURE records the failure and carries on, so the checks below and the remaining rows
      // still run; FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const numbers::ConversionError& error) {
      EXPECT_STREQ(error.what(), row.message);
    }
    EXPECT_THAT(log.lines, IsEmpty());
    EXPECT_EQ(settings.xGain, 2.0L);  // read before the loop's inputs, and kept
  }
}

// Rain: eight fields and a check box, read after everything else and only while drops is above 0.
TEST(RainSettingsTest, RainIsReadAndLoggedOnlyWhileInUse) {
  TableSource source;
  // Drops that read as 0: the other inputs are not in use, not even converted or asked for.
  for (const char* text : {"RainSeed1", "RainRadius1", "RainWaveLength1", "RainRings1", "RainLife1",
                           "RainAmplitude1", "RainVariation1"})
    source.texts[text] = "not a number";
  // A check box has no text that could fail to convert, so its entry is removed instead.
  source.checks.erase("RainOverlap1");
  // Whether rain is in use depends on the converted number, not on the text being exactly "0": a
  // blank and a hexadecimal zero also turn it off.
  source.texts["RainDrops1"] = " $0";
  WaveSettings settings;
  settings.SizeWaveArrays();
  LineLog log;
  settings::ReadSettings(settings, source, log);
  EXPECT_EQ(settings.xRain.drops, 0);
  EXPECT_EQ(log.lines, DefaultLog());

  // A new table brings back the stored texts and the check box entry removed above.
  source = TableSource();
  source.texts["RainDrops1"] = "300";
  // Eight hexadecimal digits fill all 32 bits, and the top bit becomes the sign: $80000000 is
  // -2147483648.
  source.texts["RainSeed1"] = "$80000000";
  source.texts["RainRadius1"] = "12.5";
  // Several values sit on the edge of their range: 0.01 is the shortest wave length, 1000 the most
  // rings, 1 the longest life and -1e6 the lowest amplitude. The variation 0.999 stays just below
  // 1, which is excluded.
  source.texts["RainWaveLength1"] = "0.01";
  source.texts["RainRings1"] = "1000";
  source.texts["RainLife1"] = "1";
  source.texts["RainAmplitude1"] = "-1e6";
  source.texts["RainVariation1"] = "0.999";
  log.lines.clear();
  settings::ReadSettings(settings, source, log);
  // A reference into settings, so after the next read it shows the new values without being taken
  // again.
  const RainSettings& rain = settings.xRain;
  EXPECT_EQ(rain.drops, 300);
  EXPECT_EQ(rain.seed, INT32_MIN);
  EXPECT_EQ(rain.radius, 12.5L);
  EXPECT_EQ(rain.waveLength, 0.01L);
  EXPECT_EQ(rain.rings, 1000);
  EXPECT_EQ(rain.life, 1.0L);
  EXPECT_EQ(rain.amplitude, -1e6L);
  EXPECT_EQ(rain.variation, 0.999L);
  std::vector<std::string> expected = DefaultLog();
  // Rain lines go just before the closing rule, the last element. The Overlap line further down is
  // inserted at the same spot and so ends up right after Variation.
  expected.insert(expected.end() - 1, {"<<<Rain>>>", "Drops : 300", "Seed : -2147483648", "Radius : 12.5",
                                       "WaveLength : 0.01", "Rings : 1000", "Life : 1", "Amplitude : -1000000",
                                       "Variation : 0.999"});
  EXPECT_THAT(log.lines, ElementsAreArray(expected));
  EXPECT_TRUE(rain.overlap);

  // Overlap off: its line after Variation, the only way the log tells it.
  source.checks["RainOverlap1"] = false;
  log.lines.clear();
  settings::ReadSettings(settings, source, log);
  EXPECT_FALSE(rain.overlap);
  expected.insert(expected.end() - 1, "Overlap : False");
  EXPECT_THAT(log.lines, ElementsAreArray(expected));
}

// Each message holds the label, the dotted key, the quoted text and the allowed range, and tells a
// text that does not convert from a number out of range. The rows probe both sides of a limit:
// 1000000 drops pass and 1000001 do not.
TEST(RainSettingsTest, TextsThatDoNotConvertAndValuesOutOfRangeNameTheSettingAndItsRange) {
  // Two rows need more than double precision. As a double, 1.0000000000000000001 would round to
  // exactly 1 and be allowed as a life, and 1e-4940 would become 0 and be refused as a radius.
  const struct {
    const char* control;
    const char* text;
    const char* message;  // a null message: the text is allowed
  } rows[] = {
      {"RainDrops1", "-1", "Rain Drops (rain.drops): '-1' is out of range (allowed: 0 to 1000000)"},
      {"RainDrops1", "1000001", "Rain Drops (rain.drops): '1000001' is out of range (allowed: 0 to 1000000)"},
      {"RainDrops1", "1000000", nullptr},
      {"RainDrops1", "1.5", "Rain Drops (rain.drops): '1.5' is not a valid integer value (allowed: 0 to 1000000)"},
      {"RainSeed1", "4294967296", "Rain Seed (rain.seed): '4294967296' is not a valid integer value (allowed: any 32-bit integer)"},
      {"RainSeed1", "$FFFFFFFF", nullptr},
      {"RainRadius1", "0", "Rain Radius (rain.radius): '0' is out of range (allowed: above 0, at most 1000000)"},
      {"RainRadius1", "1e-4940", nullptr},
      {"RainRadius1", "1000000.0000000001", "Rain Radius (rain.radius): '1000000.0000000001' is out of range (allowed: above 0, at most 1000000)"},
      {"RainWaveLength1", "0.0099999999999", "Rain WaveLength (rain.wavelength): '0.0099999999999' is out of range (allowed: 0.01 to 1000000)"},
      {"RainWaveLength1", "1000000", nullptr},
      {"RainWaveLength1", "6,5", "Rain WaveLength (rain.wavelength): '6,5' is not a valid floating point value (allowed: 0.01 to 1000000)"},
      {"RainRings1", "0", "Rain Rings (rain.rings): '0' is out of range (allowed: 1 to 1000)"},
      {"RainRings1", "1001", "Rain Rings (rain.rings): '1001' is out of range (allowed: 1 to 1000)"},
      {"RainLife1", "-0", "Rain Life (rain.life): '-0' is out of range (allowed: above 0, at most 1)"},
      {"RainLife1", "1.0000000000000000001", "Rain Life (rain.life): '1.0000000000000000001' is out of range (allowed: above 0, at most 1)"},
      {"RainLife1", "1e-30", nullptr},
      {"RainAmplitude1", "-1000000.1", "Rain Amplitude (rain.amplitude): '-1000000.1' is out of range (allowed: -1000000 to 1000000)"},
      {"RainAmplitude1", "-0", nullptr},
      {"RainVariation1", "1", "Rain Variation (rain.variation): '1' is out of range (allowed: at least 0, below 1)"},
      {"RainVariation1", "-1e-4960", nullptr},  // rounds to −0, which is not below 0
      {"RainVariation1", "-0.0001", "Rain Variation (rain.variation): '-0.0001' is out of range (allowed: at least 0, below 1)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.control) + " = " + row.text);
    TableSource source;
    // Rain must be in use or the other rain texts would not be read. This has to come before the
    // next line, so that a row about RainDrops1 replaces the 5.
    source.texts["RainDrops1"] = "5";
    source.texts[row.control] = row.text;
    WaveSettings settings;
    settings.SizeWaveArrays();
    LineLog log;
    try {
      settings::ReadSettings(settings, source, log);
      // Reached when the read succeeded, which is right just for rows without a message.
      EXPECT_EQ(row.message, nullptr) << "no error";
      EXPECT_THAT(log.lines, Not(IsEmpty()));
    } catch (const numbers::ConversionError& error) {
      // If an allowed text is refused, this prints the unexpected message and ends the test before
      // the null pointer is used as the expected text.
      ASSERT_NE(row.message, nullptr) << error.what();
      EXPECT_STREQ(error.what(), row.message);
      EXPECT_THAT(log.lines, IsEmpty());
    }
  }
}

// The limit itself is allowed: with size 512 the reach of 256 equals half the texture and passes.
// With 511 the half is 255.5, kept as a fraction, and the same drop is refused.
TEST(RainSettingsTest, OnATileEveryDropMustFitInHalfTheTexture) {
  // radius × (1 + variation): 160 × 1.6 is 256 exactly after its two roundings.
  const struct {
    const char* size;
    bool tile;
    const char* variation;
    bool allowed;
  } rows[] = {
      {"512", true, "0.6", true},
      {"511", true, "0.6", false},
      {"511", false, "0.6", true},   // off a tile drops may reach past the edges
      {"320", true, "0", true},      // 160 ≤ 160
      {"319", true, "0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.size) + (row.tile ? " tiled" : "") + ", variation " + row.variation);
    TableSource source;
    source.texts["TextureSize1"] = row.size;
    source.checks["Tile1"] = row.tile;
    source.texts["RainDrops1"] = "5";
    source.texts["RainRadius1"] = "160";
    source.texts["RainVariation1"] = row.variation;
    WaveSettings settings;
    settings.SizeWaveArrays();
    LineLog log;
    if (row.allowed) {
      EXPECT_NO_THROW(settings::ReadSettings(settings, source, log));
    } else {
      EXPECT_THROW(settings::ReadSettings(settings, source, log), numbers::ConversionError);
    }
  }
  // Repeats the refused row of size 511 and variation 0.6, this time to pin the wording. The error
  // is reported under the radius, although size, tile and variation take part in the check, and it
  // shows the sum with its numbers.
  TableSource source;
  source.texts["TextureSize1"] = "511";
  source.checks["Tile1"] = true;
  source.texts["RainDrops1"] = "5";
  source.texts["RainRadius1"] = "160";
  source.texts["RainVariation1"] = "0.6";
  WaveSettings settings;
  settings.SizeWaveArrays();
  LineLog log;
  try {
    settings::ReadSettings(settings, source, log);
  } catch (const numbers::ConversionError& error) {
    EXPECT_STREQ(error.what(),
                 "Rain Radius (rain.radius): with Tile on, radius \u00D7 (1 + variation) must be at most half the "
                 "texture size, and 160 \u00D7 (1 + 0.6) = 256 is more than 511 / 2 = 255.5");
  }
}

// Rain is read in the order drops, seed, radius, wave length, rings, life, amplitude, variation,
// so a bad life stops the read after five fields.
TEST(RainSettingsTest, AFailureKeepsTheRainFieldsBeforeItNewAndThoseAfterItOld) {
  TableSource source;
  source.texts["RainDrops1"] = "7";
  source.texts["RainSeed1"] = "-3";
  source.texts["RainRadius1"] = "9";
  source.texts["RainLife1"] = "2";  // out of range
  source.texts["RainAmplitude1"] = "5";
  WaveSettings settings;
  settings.SizeWaveArrays();
  LineLog log;
  EXPECT_THROW(settings::ReadSettings(settings, source, log), numbers::ConversionError);
  EXPECT_EQ(settings.xRain.drops, 7);
  EXPECT_EQ(settings.xRain.seed, -3);
  EXPECT_EQ(settings.xRain.radius, 9.0L);
  // The refused 2 is not stored: life still has the value from before the read, and so does
  // amplitude, whose text "5" was never reached.
  EXPECT_EQ(settings.xRain.life, 0.25L);
  EXPECT_EQ(settings.xRain.amplitude, 1.0L);
}

}  // namespace
}  // namespace heightfield
