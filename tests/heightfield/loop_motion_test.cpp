// When a loop's rings or crests move half their wavelength or more a frame, and what is said of it.
#include "heightfield/loop_motion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings/read_settings.h"
#include "tests/settings/settings_test_support.h"

namespace heightfield {
namespace {

// Builds settings the way a user's texts would: each test names only the keys it cares about, and
// ReadSettings handles the rest. The separator must match the decimal sign used in the texts, and
// a caller passes the same one to StrobeWarnings.
WaveSettings Read(const std::map<std::string, std::string>& texts, const std::string& separator = ".") {
  test_support::TableSource source;
  source.separator = separator;
  for (const auto& [name, text] : texts) source.texts[name] = text;
  WaveSettings settings;
  // The per-wave arrays get their size before reading, so that keys such as Cycles3 have an
  // element to land in.
  settings.SizeWaveArrays();
  DiscardingLog log;
  settings::ReadSettings(settings, source, log);
  return settings;
}

// The limit is inclusive and ignores direction: 15/32 passes, while 16/32 and -16/32 warn. Rain
// rows set Amplitude1 to 0 so that wave 1 cannot add to the count. At 84 frames the start-up rain
// moves 62.4 / (0.25 × 84) ≈ 2.97 pixels, just under 3. The cycle count -2147483648 has no
// positive counterpart in 32 bits, so its magnitude needs a wider type.
TEST(LoopMotionTest, WarnsFromHalfAWavelengthAFrameOn) {
  const struct {
    const char* what;
    std::map<std::string, std::string> texts;
    // One warning is expected for each offending wave, and a single one for the rain.
    std::size_t warnings;
  } rows[] = {
      {"a still picture never strobes", {{"Cycles1", "1000"}}, 0},
      {"wave 1: 15 cycles in 32 frames is under half", {{"Frames1", "32"}, {"Cycles1", "15"}}, 0},
      {"wave 1: 16 cycles in 32 frames is exactly half", {{"Frames1", "32"}, {"Cycles1", "16"}}, 1},
      {"inward as outward", {{"Frames1", "32"}, {"Cycles1", "-16"}}, 1},
      {"a whole cycle a frame stands still", {{"Frames1", "2"}, {"Cycles1", "2"}}, 1},
      {"a wave that is off shows nothing", {{"Frames1", "3"}, {"Cycles2", "7"}}, 0},
      {"two waves", {{"Frames1", "4"}, {"Cycles1", "2"}, {"Amplitude3", "0.1"}, {"Cycles3", "-2147483648"}}, 2},
      // The start-up rain: 48 × 1.3 / (0.25 × 32) = 7.8 pixels a frame against 6 / 2.
      {"the start-up rain at 32 frames", {{"Frames1", "32"}, {"Amplitude1", "0"}, {"RainDrops1", "300"}}, 1},
      {"the start-up rain at 84 frames", {{"Frames1", "84"}, {"Amplitude1", "0"}, {"RainDrops1", "300"}}, 0},
      // Without variation 48 / (0.25 × 32) = 6 exactly: at half a wavelength of 12, not under that of 12.5.
      {"rain at exactly half",
       {{"Frames1", "32"}, {"Amplitude1", "0"}, {"RainDrops1", "1"}, {"RainVariation1", "0"}, {"RainWaveLength1", "12"}}, 1},
      {"rain just under half",
       {{"Frames1", "32"}, {"Amplitude1", "0"}, {"RainDrops1", "1"}, {"RainVariation1", "0"}, {"RainWaveLength1", "12.5"}}, 0},
      {"rain that is off", {{"Frames1", "2"}, {"Amplitude1", "0"}, {"RainRadius1", "1000"}}, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(StrobeWarnings(Read(row.texts), ".").size(), row.warnings) << row.what;
  }
}

TEST(LoopMotionTest, SaysTheFigureAndTheRemedyInTheUsersNumbers) {
  // 20 / 32 = 0.625: the share is given without its sign, while the cycle count keeps it.
  const std::vector<std::string> waves = StrobeWarnings(Read({{"Frames1", "32"}, {"Cycles1", "-20"}}), ".");
  ASSERT_EQ(waves.size(), 1u);
  EXPECT_EQ(waves[0],
            "Wave1 moves 0.625 of its wavelength a frame (-20 cycles in 32 frames), half a wavelength or more: played "
            "back, it stands still or runs backwards. Give more frames or fewer cycles.");
  // The comma serves both ways, in reading "0,25" and in writing the figures. The largest radius
  // is 48 × 1.3 = 62.4, and 62.4 / (0.25 × 32) = 7.8.
  const std::vector<std::string> rain =
      StrobeWarnings(Read({{"Frames1", "32"}, {"Amplitude1", "0"}, {"RainDrops1", "300"}, {"RainLife1", "0,25"},
                           {"RainVariation1", "0,3"}},
                          ","),
                     ",");
  // Stops the test here on a wrong count, since rain[0] would not exist in an empty list.
  ASSERT_EQ(rain.size(), 1u);
  EXPECT_EQ(rain[0],
            "Rain rings move 7,8 pixels a frame (the largest radius, 62,4, over life 0,25 \u00D7 32 frames), half their "
            "wavelength (3) or more: played back, they stand still or run backwards. Give more frames or a longer life.");
}

}  // namespace
}  // namespace heightfield
