// What the command line writes for a person at a terminal: messages of bounded length, one progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/terminal_message.h"
#include "cli/terminal_progress.h"
#include "heightfield/step_progress.h"

namespace {

TEST(TerminalMessageTest, LongQuotedTextsAreShownShortenedWithTheirLength) {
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
    EXPECT_EQ(ShortenedForTerminal(row.message), row.shown);
  }
}

TEST(TerminalMessageTest, AnyMessageIsAFewHundredBytesAtMost) {
  // Texts this cannot see as quoted: an unclosed quote, a quote closed inside a longer text, none at all.
  const std::string long_(100000, 'q');
  for (const std::string& message :
       {"unknown key \"" + long_, "'" + long_ + "' and '" + long_ + "'", "'ab' " + long_ + "' is bad", long_}) {
    const std::string shown = ShortenedForTerminal(message);
    EXPECT_LE(shown.size(), 700u);
    EXPECT_EQ(shown.substr(0, 10), message.substr(0, 10));
  }
}

// The percentages a progress line showed, in order.
std::vector<int> ShownPercentages(const std::string& written) {
  std::vector<int> percents;
  for (std::size_t at = written.find('%'); at != std::string::npos; at = written.find('%', at + 1))
    percents.push_back(std::stoi(written.substr(at - 3, 3)));
  return percents;
}

TEST(TerminalProgressTest, OneLineRunsOnceFromZeroToAHundredOverAllSteps) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    const TerminalProgress terminal(out, true, std::chrono::milliseconds(0));
    heightfield::StepProgress steps(&terminal, {{"Rendering", 1}, {"Writing a.png", 1}, {"Writing b.tif", 2}});
    for (std::size_t step = 0; step < 3; ++step) {
      const heightfield::ProgressObserver& progress = steps.Begin(step);
      for (int row = 0; row <= 8; ++row) progress.Progress(row, 8);
    }
  }
  std::rewind(out);
  std::string written;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) written += static_cast<char>(c);
  std::fclose(out);

  const std::vector<int> percents = ShownPercentages(written);
  ASSERT_FALSE(percents.empty());
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << written;
  EXPECT_EQ(percents.back(), 100);
  EXPECT_NE(written.find("Rendering  12%"), std::string::npos) << written;
  EXPECT_NE(written.find("Writing a.png  50%"), std::string::npos) << written;
  EXPECT_NE(written.find("Writing b.tif 100%"), std::string::npos) << written;
  // The line is cleared at the end, so the prompt starts on a clean line.
  EXPECT_EQ(written.back(), '\r');
}

TEST(TerminalProgressTest, NothingIsShownWhenDisabledOrBeforeTheDelay) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    const TerminalProgress off(out, false, std::chrono::milliseconds(0));
    off.StepStarted("Rendering");
    off.Progress(1, 2);
    const TerminalProgress later(out, true, std::chrono::hours(1));
    later.StepStarted("Rendering");
    later.Progress(1, 2);
  }
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
