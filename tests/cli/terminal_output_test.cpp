// What the command line writes for a person at a terminal: one progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/terminal_progress.h"
#include "work/step_progress.h"

namespace {

// The percentages a progress line showed, in order.
std::vector<int> ShownPercentages(const std::string& written) {
  std::vector<int> percents;
  // The number is read from the three characters before each percent sign, so it must be padded to
  // that width; stoi skips the leading blanks, and " 12%" gives 12.
  for (std::size_t at = written.find('%'); at != std::string::npos; at = written.find('%', at + 1))
    percents.push_back(std::stoi(written.substr(at - 3, 3)));
  return percents;
}

TEST(TerminalProgressTest, OneLineRunsOnceFromZeroToAHundredOverAllSteps) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The inner block destroys both objects before the file is read, so anything written on
    // destruction is captured too.
    const TerminalProgress terminal(out, true, std::chrono::milliseconds(0));
    work::StepProgress steps(&terminal, {{"Rendering", 1}, {"Writing a.png", 1}, {"Writing b.tif", 2}});
    for (std::size_t step = 0; step < 3; ++step) {
      const work::ProgressObserver& progress = steps.Begin(step);
      for (int row = 0; row <= 8; ++row) progress.Progress(row, 8);
    }
  }
  // A stream open for update must be repositioned between writing and reading.
  std::rewind(out);
  std::string written;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) written += static_cast<char>(c);
  std::fclose(out);

  const std::vector<int> percents = ShownPercentages(written);
  ASSERT_FALSE(percents.empty());
  // Equal neighbours are allowed; only a step back fails.
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << written;
  EXPECT_EQ(percents.back(), 100);
  // The weights 1, 1 and 2 total 4, so row 4 of 8 in the first step is 0.5 / 4 = 12.5%, shown as
  // 12.
  EXPECT_NE(written.find("Rendering  12%"), std::string::npos) << written;
  // Two finished steps of weight 1 make 2 / 4.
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
  // The position in a fresh file stays 0 only if neither object wrote a byte, destruction
  // included.
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
