#include "settings/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_error.h"

namespace settings {
namespace {


using ::testing::EndsWith;
using ::testing::StartsWith;

const char kStartUpFile[] =
    "# Ripplesmith settings\n"
    "size = \"512\"\n"
    "gain = \"1\"\n"
    "normalize = false\n"
    "adjust_screen = false\n"
    "\n"
    "[wave1]\n"
    "center_x = \"0\"\n"
    "center_y = \"0\"\n"
    "wavelength = \"10\"\n"
    "amplitude = \"0.5\"\n"
    "polarity = false\n"
    "\n"
    "[wave2]\n"
    "center_x = \"0\"\n"
    "center_y = \"0\"\n"
    "wavelength = \"10\"\n"
    "amplitude = \"0\"\n"
    "polarity = false\n"
    "\n"
    "[wave3]\n"
    "center_x = \"0\"\n"
    "center_y = \"0\"\n"
    "wavelength = \"10\"\n"
    "amplitude = \"0\"\n"
    "polarity = false\n"
    "\n"
    "[wave4]\n"
    "center_x = \"0\"\n"
    "center_y = \"0\"\n"
    "wavelength = \"10\"\n"
    "amplitude = \"0\"\n"
    "polarity = false\n";

TEST(SettingsFileTest, StartUpSettingsAreWrittenInTheirHandEditableForm) {
  EXPECT_EQ(WriteSettingsFile(SettingsTexts::StartUp()), kStartUpFile);
  EXPECT_EQ(ReadSettingsFile(kStartUpFile, "settings.toml"), SettingsTexts::StartUp());
}

// Texts a user can type that TOML must carry untouched: number texts the converter judges later, quotes and
// backslashes, TOML's own syntax, non-ASCII, and every kind of control character.
std::vector<std::string> OddTexts() {
  return {"$1F", " 2.5 ", "1e-", "33.3333333333333333333333", "", "-0", "a\"b", "back\\slash\\",
          "\\u0041", "'single'", "'''", "\"\"\"", "# not a comment", "[wave1]", "x = \"y\"",
          "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\t\n\r\b\f", std::string("\0x\x1F\x7F", 4), "\xEF\xBB\xBF" "1"};
}

TEST(SettingsFileTest, OddTextsAndEveryCheckStateSurviveWritingAndReading) {
  const std::vector<std::string> odd = OddTexts();
  // Two rounds, so that every text lands in a top-level key and in a wave key, and each check box is both
  // checked and unchecked once.
  for (std::size_t round = 0; round < 2; ++round) {
    SettingsTexts texts;
    std::size_t next = round;
    std::size_t checks = round;
    for (const std::string& key : SettingsKeys()) {
      if (IsCheckKey(key)) {
        SetByKey(texts, key, ++checks % 2 == 0 ? "true" : "false");
      } else {
        SetByKey(texts, key, odd[next++ % odd.size()]);
      }
    }
    // Drops that do not read as 0 keep the rain in use, so that its texts are written too.
    texts.rain.drops = odd[round];
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string written = WriteSettingsFile(texts);
    const SettingsTexts read = ReadSettingsFile(written, "odd.toml");
    EXPECT_EQ(read, texts);
    EXPECT_EQ(WriteSettingsFile(read), written);
  }
}

TEST(SettingsFileTest, RainIsWrittenOnlyWhileInUse) {
  // Drops that read as 0: the file is the one written before rain existed, whatever the other rain texts.
  for (const char* none : {"0", " 0", "$0", "-0", "0x0"}) {
    SettingsTexts texts = SettingsTexts::StartUp();
    texts.rain = {none, "$FFFFFFFF", "abc", "", "1e-", "2", "-5", "0.999", false};
    EXPECT_EQ(WriteSettingsFile(texts), kStartUpFile) << none;
  }
  // Drops in use, or a drops text to be judged later: the whole table, read back as written.
  for (const char* some : {"300", " 1", "abc", ""}) {
    SettingsTexts texts = SettingsTexts::StartUp();
    texts.rain = {some, "-1", "48.5", "6", "3", "0,25", "-1", "0"};
    const std::string written = WriteSettingsFile(texts);
    EXPECT_EQ(written, std::string(kStartUpFile) + "\n[rain]\ndrops = \"" + some +
                           "\"\nseed = \"-1\"\nradius = \"48.5\"\nwavelength = \"6\"\nrings = \"3\"\n"
                           "life = \"0,25\"\namplitude = \"-1\"\nvariation = \"0\"\n");
    EXPECT_EQ(ReadSettingsFile(written, "rain.toml"), texts);
  }
  // Overlap is written only when off, last in the table, so that files of rain with overlapping drops are
  // the ones written before the setting existed; a table without it reads as on.
  SettingsTexts apart = SettingsTexts::StartUp();
  apart.rain.drops = "300";
  apart.rain.overlap = false;
  const std::string written = WriteSettingsFile(apart);
  EXPECT_THAT(written, EndsWith("amplitude = \"1\"\nvariation = \"0.3\"\noverlap = false\n"));
  EXPECT_EQ(ReadSettingsFile(written, "apart.toml"), apart);
  apart.rain.overlap = true;
  EXPECT_THAT(WriteSettingsFile(apart), EndsWith("variation = \"0.3\"\n"));
  EXPECT_EQ(ReadSettingsFile("[rain]\ndrops = \"300\"\noverlap = true\n", "some.toml"), apart);
  EXPECT_THROW(ReadSettingsFile("[rain]\noverlap = \"false\"\n", "some.toml"), SettingsError);
  // Read from a file, with the other keys at their start.
  SettingsTexts expected = SettingsTexts::StartUp();
  expected.rain.drops = "12";
  expected.rain.life = "1";
  EXPECT_EQ(ReadSettingsFile("[rain]\nlife = \"1\"\ndrops = \"12\"\n", "some.toml"), expected);
  EXPECT_EQ(ReadSettingsFile("rain.drops = \"12\"\nrain.life = \"1\"\n", "some.toml"), expected);
  EXPECT_THROW(ReadSettingsFile("[rain]\ncycles = \"1\"\n", "some.toml"), SettingsError);
  EXPECT_THROW(ReadSettingsFile("[rain]\ndrops = 3\n", "some.toml"), SettingsError);
}

TEST(SettingsFileTest, TextThatIsNotUtf8CannotBeWritten) {
  SettingsTexts texts = SettingsTexts::StartUp();
  for (const std::string bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    texts.waves[2].amplitude = bad;
    try {
      WriteSettingsFile(texts);
      ADD_FAILURE() << "wrote bytes no TOML reader accepts";
    } catch (const SettingsError& e) {
      EXPECT_THAT(e.what(), StartsWith("wave3.amplitude: "));
    }
  }
}

TEST(SettingsFileTest, KeysLeftOutKeepTheirStartUpValues) {
  EXPECT_EQ(ReadSettingsFile("", "empty.toml"), SettingsTexts::StartUp());

  SettingsTexts expected = SettingsTexts::StartUp();
  expected.waves[1].amplitude = "3";
  expected.normalize = true;
  EXPECT_EQ(ReadSettingsFile("normalize = true\n[wave2]\namplitude = \"3\"\n", "some.toml"), expected);
}

TEST(SettingsFileTest, HandWrittenFormsReadAsTheirTexts) {
  // Dotted keys, inline tables, literal strings, comments, CRLF line ends and any key order.
  const char content[] =
      "# edited by hand\r\n"
      "wave1.center_x = \"3\"   # dotted\r\n"
      "wave3 = { polarity = true, wavelength = '2,5' }\r\n"
      "[wave4]\r\n"
      "amplitude = 'C:\\no\\escapes'\r\n"
      "[wave2]\r\n"
      "center_y = \"\\u00e9\"\r\n";
  SettingsTexts expected = SettingsTexts::StartUp();
  expected.waves[0].centerX = "3";
  expected.waves[2].polarity = true;
  expected.waves[2].waveLength = "2,5";
  expected.waves[3].amplitude = "C:\\no\\escapes";
  expected.waves[1].centerY = "\xC3\xA9";
  EXPECT_EQ(ReadSettingsFile(content, "hand.toml"), expected);
}

TEST(SettingsFileTest, RefusedFilesNameFileLineAndKey) {
  struct Case {
    const char* content;
    const char* message;
  };
  const Case cases[] = {
      {"size = 1024\n", "settings.toml:1: size: expected a quoted text; write it as a quoted text: size = \"1024\""},
      {"# c\n[wave2]\n\namplitude = 0.5\n",
       "settings.toml:4: wave2.amplitude: expected a quoted text; write it as a quoted text: amplitude = \"0.5\""},
      // The hint repeats the digits as written, not the nearest double.
      {"gain =   33.3333333333333333333333   # x\n",
       "settings.toml:1: gain: expected a quoted text; write it as a quoted text: gain = "
       "\"33.3333333333333333333333\""},
      {"wave1.center_x = 0x1F\n",
       "settings.toml:1: wave1.center_x: expected a quoted text; write it as a quoted text: center_x = \"0x1F\""},
      {"gain = [\"1\"]\n", "settings.toml:1: gain: expected a quoted text"},
      {"gain = true\n", "settings.toml:1: gain: expected a quoted text"},
      {"normalize = \"true\"\n",
       "settings.toml:1: normalize: expected true or false without quotes: normalize = true"},
      {"[wave3]\npolarity = 1\n", "settings.toml:2: wave3.polarity: expected true or false"},
      {"size = \"1\"\n[wave5]\ncenter_x = \"1\"\n", "settings.toml:2: wave5: unknown table; the tables are [wave1] to [wave4] and [rain]"},
      {"wave0 = { center_x = \"1\" }\n", "settings.toml:1: wave0: unknown table; the tables are [wave1] to [wave4] and [rain]"},
      {"[wave1]\nextra = \"1\"\n", "settings.toml:2: wave1.extra: unknown key"},
      {"[wave1]\ncenter_x = \"1\"\n\nbogus = \"2\"\n", "settings.toml:4: wave1.bogus: unknown key"},
      {"[wave1]\nsize = \"1\"\n", "settings.toml:2: wave1.size: unknown key"},
      {"\n\ncenter_x = \"1\"\n",
       "settings.toml:3: center_x: unknown key; wave settings belong in a table [wave1] to [wave4]"},
      {"wave1 = \"3\"\n", "settings.toml:1: wave1: expected a table of wave settings, [wave1]"},
      {"[[wave1]]\ncenter_x = \"1\"\n", "settings.toml:1: wave1: expected a table of wave settings, [wave1]"},
      // Of several faults, the first in the file is named, not the first in key order.
      {"size = 1\ngain = 2\n", "settings.toml:1: size: expected a quoted text; write it as a quoted text: size = \"1\""},
      {"[wave4]\nzzz = 1\n[wave1]\naaa = 1\n", "settings.toml:2: wave4.zzz: unknown key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    try {
      ReadSettingsFile(c.content, "settings.toml");
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SettingsFileTest, LinesThatAreNotTomlNameFileLineAndTheParsersReason) {
  struct Case {
    const char* content;
    const char* prefix;
  };
  const Case cases[] = {
      {"size = \"1\"\nsize = \"2\"\n", "dir/my settings.toml:2: "},
      {"size = \"1\n", "dir/my settings.toml:1: "},
      {"\n[wave1]\npolarity = yes\n", "dir/my settings.toml:3: "},
      {"[wave1]\n[wave1]\n", "dir/my settings.toml:2: "},
      {"gain = \"\xFF\"\n", "dir/my settings.toml:1: "},
      {"gain = \"a\x01\"\n", "dir/my settings.toml:1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    try {
      ReadSettingsFile(c.content, "dir/my settings.toml");
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      const std::string message = e.what();
      EXPECT_THAT(message, StartsWith(c.prefix));
      EXPECT_GT(message.size(), std::string(c.prefix).size() + 10) << "the parser's reason is missing";
    }
  }
}

TEST(SettingsFileTest, NamesNestedDeeperThanATableAndItsKeyAreRefusedWithTheirLine) {
  struct Case {
    std::string content;
    std::string message;  // how the message starts; empty: accepted
  };
  const std::string deep = "nested too deep; settings are at most a table and its key, as wave1.center_x";
  // What a crafted file holds to overflow the parser's stack: one name of 100,000 parts.
  std::string parts = "a";
  for (int i = 1; i < 100'000; ++i) parts += ".a";
  const Case cases[] = {
      {"a.b.c = 1\n", "settings.toml:1: " + deep},
      {"\n[wave1.center_x.more]\n", "settings.toml:2: " + deep},
      {"[wave1]\nx . y = 1\n", "settings.toml:2: " + deep},
      {"[wave1]\nextra = { a = 1 }\n", "settings.toml:2: " + deep},
      {"w = { a = { b = 1 } }\n", "settings.toml:1: " + deep},
      {"gain = [\n  \"1\",\n  [\"2\"]\n]\n", "settings.toml:3: " + deep},
      {parts + " = 1\n", "settings.toml:1: " + deep},
      {"size = \"8\"\n[" + parts + "]\n", "settings.toml:2: " + deep},
      {"wave1 = { " + parts + " = 1 }\n", "settings.toml:1: " + deep},
      // A fault before the deep name is named first, as in any file.
      {"size = \"1\n" + parts + " = 1\n", "settings.toml:1: Error while parsing string"},
      // Dots, brackets and braces inside quotes and comments are text, not names.
      {"\"wave1.center_x.more\" = \"1\"\n", "settings.toml:1: wave1.center_x.more: unknown key"},
      {"[wave1]  # [a.b.c]\ncenter_x = '{ [x.y.z] }'\n", ""},
      {"gain = \"\"\"a.b.c\n[x.y.z]\\\"\"\"\"\"\nsize = '''\n{a.b.c = [[1]]}'''\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    try {
      ReadSettingsFile(c.content, "settings.toml");
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_THAT(std::string(e.what()), StartsWith(c.message));
      EXPECT_NE(c.message, "");
    }
  }
}

}  // namespace
}  // namespace settings
