// Messages of bounded length, whatever texts they quote.
#include "work/short_message.h"

#include <gtest/gtest.h>

#include <string>

namespace work {
namespace {

TEST(ShortMessageTest, LongQuotedTextsAreShownShortenedWithTheirLength) {
  const std::string digits(8 * 1024 * 1024, '9');
  const std::string eighty(80, 'x');
  const std::string path = "/home/artist/" + std::string(200, 'd') + "/pond.png";
  const std::string wide(100, 'a');
  std::string umlauts;
  for (int i = 0; i < 90; ++i) umlauts += "\xC3\xA4";  // "ä", two bytes each
  const struct {
    std::string message;
    std::string shown;
  } rows[] = {
      {"'" + digits + "' is not a valid integer value.",
       "'" + std::string(40, '9') + "\u2026" + std::string(20, '9') + "' (8388608 characters) is not a valid integer value."},
      // A line's worth is shown whole.
      {"'" + eighty + "' is not a valid integer value.", "'" + eighty + "' is not a valid integer value."},
      {"Cannot create file \"" + path + "\": No such file or directory.",
       "Cannot create file \"/home/artist/" + std::string(27, 'd') + "\u2026" + std::string(11, 'd') +
           "/pond.png\" (222 characters): No such file or directory."},
      {"--set takes KEY=TEXT, not \"" + wide + "\"",
       "--set takes KEY=TEXT, not \"" + std::string(40, 'a') + "\u2026" + std::string(20, 'a') + "\" (100 characters)"},
      // Characters, not bytes, and never cut inside one.
      {"'" + umlauts + "'", "'" + umlauts.substr(0, 80) + "\u2026" + umlauts.substr(0, 40) + "' (90 characters)"},
      // An apostrophe inside a word opens nothing; short messages stay as they are.
      {"the picture's settings don't fit: 'abc'", "the picture's settings don't fit: 'abc'"},
      {"Floating point division by zero.", "Floating point division by zero."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message.substr(0, 60));
    EXPECT_EQ(work::ShortenedMessage(row.message), row.shown);
  }
}

TEST(ShortMessageTest, AnyMessageIsAFewHundredBytesAtMost) {
  // Texts this cannot see as quoted: an unclosed quote, a quote closed inside a longer text, none at all.
  const std::string long_(100000, 'q');
  for (const std::string& message :
       {"unknown key \"" + long_, "'" + long_ + "' and '" + long_ + "'", "'ab' " + long_ + "' is bad", long_}) {
    const std::string shown = work::ShortenedMessage(message);
    EXPECT_LE(shown.size(), 700u);
    EXPECT_EQ(shown.substr(0, 10), message.substr(0, 10));
  }
}

}  // namespace
}  // namespace work
