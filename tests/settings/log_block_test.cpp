#include "settings/log_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/read_settings.h"
#include "settings/settings_error.h"
#include "settings/settings_text.h"
#include "tests/settings/settings_test_support.h"
#include "tests/settings/settings_texts_printer.h"

namespace settings {
namespace {

using settings::ReadSettings;
using settings::SettingsSource;
using heightfield::WaveSettings;

using heightfield::test_support::LineLog;
using ::testing::Optional;
using ::testing::StartsWith;

std::vector<std::string> LogOf(const SettingsTexts& texts, const std::string& separator) {
  WaveSettings settings;
  settings.SizeWaveArrays();
  LineLog log;
  settings::ReadSettings(settings, TextsSettingsSource(texts, separator), log);
  return log.lines;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& lineEnd = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

// Settings whose log lines differ from field to field, so a value read under the wrong label shows; the
// texts are already in the form the log writes.
SettingsTexts Distinct() {
  SettingsTexts texts = SettingsTexts::StartUp();
  texts.size = "64";
  texts.gain = "1.5";
  texts.adjustScreen = true;
  for (std::size_t i = 0; i < texts.waves.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    texts.waves[i] = {n + "1", "-" + n + "2", n + "3", n + "E-5", i % 2 == 1};
  }
  return texts;
}

TEST(LogBlockTest, ABlockFromReadSettingsReadsBackToTheSameLines) {
  // Texts the log writes differently from how they were typed: the block gives the logged texts, and those
  // convert to the same values, so a second run logs byte-identical lines.
  for (const std::string separator : {".", ","}) {
    SCOPED_TRACE("separator " + separator);
    SettingsTexts typed = SettingsTexts::StartUp();
    typed.size = "$1F";
    typed.gain = " 2" + separator + "5 ";
    typed.normalize = true;
    typed.waves[0] = {"-0", "x7FFFFFFF", "1e3", "1E-5", true};
    typed.waves[1] = {"-$FFFFFFFF", "+12", "0" + separator + "1", "-0", false};
    typed.waves[2] = {"0", "0", "33" + separator + "3333333333333333333333", "1e-4950", true};
    typed.waves[3] = {" 5", "-2147483648", "1E+300", separator + "5", false};
    const std::vector<std::string> first = LogOf(typed, separator);

    const std::optional<SettingsTexts> read = FindLastLogBlock(Joined(first));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size, "31");
    EXPECT_EQ(read->gain, "2" + separator + "5");
    EXPECT_EQ(read->waves[0].centerX, "0");
    EXPECT_EQ(read->waves[0].amplitude, "1E-5");
    EXPECT_EQ(read->waves[1].centerX, "1");
    EXPECT_TRUE(read->normalize);
    EXPECT_EQ(LogOf(*read, separator), first);
  }
}

TEST(LogBlockTest, LinesOfLoopsAndTilesReadBackAndAreLeftOutAtTheStart) {
  SettingsTexts typed = SettingsTexts::StartUp();
  typed.tile = true;
  typed.frames = "$40";
  typed.waves[1].cycles = "-0x2";
  typed.waves[3].cycles = "0";
  const std::vector<std::string> first = LogOf(typed, ".");
  ASSERT_EQ(first.size(), 31u + 4);
  const std::optional<SettingsTexts> read = FindLastLogBlock(Joined(first) + "Peak  : 0.25\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->tile);
  EXPECT_EQ(read->frames, "64");
  EXPECT_EQ(read->waves[0].cycles, "1");
  EXPECT_EQ(read->waves[1].cycles, "-2");
  EXPECT_EQ(read->waves[3].cycles, "0");
  EXPECT_EQ(LogOf(*read, "."), first);
  // A block written before loops and tiles existed reads as their start-up values.
  const std::optional<SettingsTexts> still = FindLastLogBlock(Joined(LogOf(SettingsTexts::StartUp(), ".")));
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(*still, SettingsTexts::StartUp());
  // A loop line out of its place breaks the block, as any other line does.
  std::vector<std::string> misplaced = first;
  std::swap(misplaced[6], misplaced[7]);  // "Frames" before "Tile"
  EXPECT_FALSE(FindLastLogBlock(Joined(misplaced)).has_value());
}

TEST(LogBlockTest, RainLinesReadBackAndAreThereOnlyWhileItIsInUse) {
  for (const std::string separator : {".", ","}) {
    SCOPED_TRACE("separator " + separator);
    SettingsTexts typed = SettingsTexts::StartUp();
    typed.waves[0].amplitude = "5e-1";  // read with either separator
    typed.waves[2] = {"7", "-9", "3", "2E-5", true};
    typed.tile = true;
    typed.rain = {"$12C", "-1", "4" + separator + "8e1", "6" + separator + "50", " 3", "1", "-1e-2",
                  separator + "5", separator == ","};
    // Overlap's line follows the eight settings, and only while drops are kept apart.
    std::vector<std::string> expected = {"<<<Rain>>>", "Drops : 300", "Seed : -1", "Radius : 48",
                                         "WaveLength : 6" + separator + "5", "Rings : 3", "Life : 1",
                                         "Amplitude : -0" + separator + "01", "Variation : 0" + separator + "5"};
    if (!typed.rain.overlap) expected.push_back("Overlap : False");
    const std::vector<std::string> first = LogOf(typed, separator);
    ASSERT_EQ(first.size(), 31u + 1 + expected.size());
    const auto rainStart = first.end() - 1 - static_cast<std::ptrdiff_t>(expected.size());
    EXPECT_EQ(std::vector<std::string>(rainStart, first.end() - 1), expected);
    const std::optional<SettingsTexts> read = FindLastLogBlock(Joined(first) + "Peak  : 0.25\n");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->rain.drops, "300");
    EXPECT_EQ(read->rain.variation, "0" + separator + "5");
    EXPECT_EQ(read->rain.overlap, typed.rain.overlap);
    EXPECT_EQ(read->waves[2], typed.waves[2]);
    EXPECT_EQ(LogOf(*read, separator), first);

    // Any of the nine rain lines missing or out of place breaks the block.
    for (std::size_t i = first.size() - 1 - expected.size(); i < first.size() - 1 - expected.size() + 9; ++i) {
      std::vector<std::string> broken = first;
      broken.erase(broken.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_FALSE(FindLastLogBlock(Joined(broken)).has_value()) << first[i];
    }
  }
  // Overlap's line is written as "False" only: without it the block is one of overlapping drops, as every
  // block written before drops could be kept apart; "True" or a line out of its place is no block's.
  SettingsTexts apart = SettingsTexts::StartUp();
  apart.rain.drops = "5";
  apart.rain.overlap = false;
  std::vector<std::string> lines = LogOf(apart, ".");
  ASSERT_EQ(lines[lines.size() - 2], "Overlap : False");
  EXPECT_THAT(FindLastLogBlock(Joined(lines)), Optional(apart));
  lines.erase(lines.end() - 2);
  apart.rain.overlap = true;
  EXPECT_THAT(FindLastLogBlock(Joined(lines)), Optional(apart));
  EXPECT_EQ(lines, LogOf(apart, "."));
  const struct {
    std::size_t at;
    const char* line;
  } strays[] = {
      {lines.size() - 1, "Overlap : True"},   // where "False" would stand
      {lines.size() - 2, "Overlap : False"},  // before "Variation"
  };
  for (const auto& stray : strays) {
    std::vector<std::string> odd = lines;
    odd.insert(odd.begin() + static_cast<std::ptrdiff_t>(stray.at), stray.line);
    EXPECT_FALSE(FindLastLogBlock(Joined(odd)).has_value()) << stray.line << " at " << stray.at;
  }
  // No drops: no rain lines, whatever the other rain texts hold, and the block reads back to the start-up
  // rain.
  SettingsTexts dry = SettingsTexts::StartUp();
  dry.rain = {"0", "x", "", "-1", "0", "2", "y", "1", false};
  EXPECT_EQ(LogOf(dry, "."), LogOf(SettingsTexts::StartUp(), "."));
}

TEST(LogBlockTest, TheLastCompleteBlockAmongOtherLinesCounts) {
  SettingsTexts older = SettingsTexts::StartUp();
  const SettingsTexts newer = Distinct();
  std::vector<std::string> truncated = LogOf(older, ".");
  truncated.resize(20);
  std::vector<std::string> broken = LogOf(older, ".");
  broken[10] = "Amplitude : 0.5";  // one blank where the log writes two

  const std::string text = "Rendering 512 x 512\n" + Joined(LogOf(older, ".")) + "Peak  : 0.291178385416667\n" +
                           "some other line\n" + Joined(LogOf(newer, ".")) + "Peak  : 0.5\n" + Joined(truncated) +
                           Joined(broken) + "<<< Settings >>>\n";
  EXPECT_THAT(FindLastLogBlock(text), Optional(newer));
}

// A log panel: a line before, a still block and its peak line, a loop block (6 more lines) and its peak.
TEST(LogBlockTest, ALineOfTheLogBelongsToTheBlockOfTheNearestHeadingAboveIt) {
  SettingsTexts loop = Distinct();
  loop.tile = true;
  loop.frames = "8";
  for (WaveTexts& wave : loop.waves) wave.cycles = "2";
  loop.rain.drops = "40";  // with rain too, its drops kept apart: the longest block there is
  loop.rain.radius = "8";
  loop.rain.overlap = false;
  std::vector<std::string> panel = {"Rendering"};
  for (const std::string& line : LogOf(SettingsTexts::StartUp(), ".")) panel.push_back(line);
  panel.push_back("Peak  : 0.5");
  const int loopStart = static_cast<int>(panel.size());
  for (const std::string& line : LogOf(loop, ".")) panel.push_back(line);
  ASSERT_EQ(static_cast<int>(panel.size()) - loopStart, 31 + 6 + 10);
  panel.push_back("Peak  : 0.25");
  const int size = static_cast<int>(panel.size());
  const auto lineAt = [&](int k) { return k >= 0 && k < size ? panel[static_cast<std::size_t>(k)] : std::string(); };

  const struct {
    int line;
    std::optional<SettingsTexts> block;
  } rows[] = {
      {0, std::nullopt},                        // before any heading
      {1, SettingsTexts::StartUp()},            // the heading itself
      {31, SettingsTexts::StartUp()},           // its last line
      {32, SettingsTexts::StartUp()},           // the peak line after it
      {loopStart, loop},                        // the next heading
      {loopStart + 46, loop},                   // a block's longest reach below its heading
      {loopStart + 47, loop},                   // its peak line
      {loopStart + 48, std::nullopt},           // past the panel, and too far from the heading
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(LogBlockAround(lineAt, row.line), row.block);
  }
}

TEST(LogBlockTest, LineEndsMayBeCrLfAndTheLastLineNeedsNone) {
  const SettingsTexts texts = Distinct();
  const std::vector<std::string> lines = LogOf(texts, ".");
  std::string crlf = Joined(lines, "\r\n");
  EXPECT_THAT(FindLastLogBlock(crlf), Optional(texts));
  crlf.resize(crlf.size() - 2);
  EXPECT_THAT(FindLastLogBlock("copied:\r\n" + crlf), Optional(texts));
}

TEST(LogBlockTest, ValueTextsAreTakenAsTheyStand) {
  // A hand-edited block: whatever follows a label is the field text, to be judged when it is converted.
  std::vector<std::string> lines = LogOf(SettingsTexts::StartUp(), ".");
  lines[4] = "Gain : 1,5";
  lines[7] = "Xo :  7 ";
  lines[10] = "Amplitude  : ";
  const std::optional<SettingsTexts> read = FindLastLogBlock(Joined(lines));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->gain, "1,5");
  EXPECT_EQ(read->waves[0].centerX, " 7 ");
  EXPECT_EQ(read->waves[0].amplitude, "");
}

TEST(LogBlockTest, AnyLineNotAsTheLogWritesItBreaksTheBlock) {
  struct Case {
    std::size_t line;
    std::string text;
  };
  const Case cases[] = {
      {0, "<<<Settings>>>"},         {1, "TextureSizeX: 512"},     {2, "TextureSizeY : 513"},
      {2, "TextureSizeY : 512 "},    {3, "Adjust Screen : true"},  {3, "Adjust Screen : False "},
      {4, "gain : 1"},               {6, "<<<Wave 1>>>"},          {7, " Xo : 0"},
      {10, "Amplitude : 0.5"},       {11, "Polarity : 0"},         {24, "<<<Wave 4>>>"},
      {30, "------------------"},    {30, "-------------------x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = LogOf(SettingsTexts::StartUp(), ".");
    lines.at(c.line) = c.text;
    EXPECT_EQ(FindLastLogBlock(Joined(lines)), std::nullopt);
  }
  EXPECT_EQ(FindLastLogBlock(""), std::nullopt);
  EXPECT_EQ(FindLastLogBlock("<<< Settings >>>"), std::nullopt);
}

TEST(ReadSettingsTextTest, TheSettingsHeadingTellsALogFromASettingsFile) {
  const SettingsTexts texts = Distinct();
  EXPECT_EQ(ReadSettingsText("from the log:\r\n" + Joined(LogOf(texts, "."), "\r\n"), "log.txt"), texts);

  // A heading inside a TOML string is no heading line.
  SettingsTexts expected = SettingsTexts::StartUp();
  expected.gain = "<<< Settings >>>";
  EXPECT_EQ(ReadSettingsText("gain = \"<<< Settings >>>\"\n", "settings.toml"), expected);
  EXPECT_EQ(ReadSettingsText("", "empty.toml"), SettingsTexts::StartUp());
}

TEST(ReadSettingsTextTest, ALogWithoutACompleteBlockNamesTheFile) {
  std::vector<std::string> lines = LogOf(SettingsTexts::StartUp(), ".");
  lines.pop_back();
  try {
    ReadSettingsText("size = \"1\"\n" + Joined(lines), "notes.txt");
    FAIL() << "accepted";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), StartsWith("notes.txt: no complete settings block"));
  }
  // Errors of a settings file come through as they are.
  EXPECT_THROW(ReadSettingsText("size = 1\n", "settings.toml"), SettingsError);
}

}  // namespace
}  // namespace settings
