/*
 * Checks how StepRuns turns runs, repeats and weights into positions on one bar, and which
 * arguments it refuses. A recording observer takes the place of the progress bar: steps are begun
 * and report through StepRuns, and the tests then compare the labels and positions that reached
 * it. Everything runs on one thread, so the recorded order is fixed.
 */
#include "work/step_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using work::StepRuns;

// What a progress bar is told, in order.
class Recorder : public work::ProgressObserver {
 public:
  void Progress(std::int64_t done, std::int64_t total) const override {
    EXPECT_EQ(total, work::StepRuns::kTotal);
    positions.push_back(done);
  }
  bool CancelRequested() const override { return cancel; }
  void StepStarted(std::string_view label) const override { labels.emplace_back(label); }

  // Mutable because the observer's methods are const yet have to record what they hear.
  mutable std::vector<std::int64_t> positions;
  mutable std::vector<std::string> labels;
  bool cancel = false;
};

TEST(StepRunsTest, EachStepTakesItsWeightsShareWhereverItsRunAndRepeatPlaceIt) {
  Recorder bar;
  // Weights 2 × (1 + 3) + 1 × 2 = 10: each unit of weight is a tenth of the bar.
  work::StepRuns steps(&bar, {{2, {1, 3}}, {0, {5}}, {1, {2}}});
  const auto render = steps.Begin(0, 0, 0, "Frame 1 of 2");
  render.Progress(1, 2);
  // This step spans weights 1 to 4, so 100,000 to 400,000 on the bar; half of that share lands on
  // 250,000.
  steps.Begin(0, 0, 1, "Writing a.png").Progress(2, 4);
  const auto second = steps.Begin(0, 1, 0, "Frame 2 of 2");
  steps.Begin(0, 1, 1, "Writing a.png");
  render.Progress(2, 2);  // a late report of a finished step moves nothing
  second.Progress(1, 1);  // nor does one of a step the bar has passed
  // Run 1 has no repeats and so no weight: run 2 starts at weight 8, right where run 0 ends.
  const auto last = steps.Begin(2, 0, 0, "Writing b.png");
  last.Progress(1, 2);
  last.Progress(2, 2);
  EXPECT_EQ(bar.labels, (std::vector<std::string>{"Frame 1 of 2", "Writing a.png", "Frame 2 of 2", "Writing a.png",
                                                  "Writing b.png"}));
  EXPECT_EQ(bar.positions,
            (std::vector<std::int64_t>{0, 50'000, 100'000, 250'000, 400'000, 500'000, 800'000, 900'000, 1'000'000}));

  bar.cancel = true;
  EXPECT_TRUE(last.CancelRequested());
  EXPECT_THROW(steps.Begin(1, 0, 0, "run of no repeats"), std::out_of_range);
  EXPECT_THROW(steps.Begin(0, 2, 0, "a repeat too many"), std::out_of_range);
  EXPECT_THROW(steps.Begin(0, 0, 2, "a step the group lacks"), std::out_of_range);
  EXPECT_THROW(work::StepRuns(nullptr, {{1, {1, 0}}}), std::invalid_argument);
  EXPECT_THROW(work::StepRuns(nullptr, {{-1, {1}}}), std::invalid_argument);
}

TEST(StepRunsTest, TheLongestLoopIsPlacedWithoutAListAndEndsTheBarExactly) {
  Recorder bar;
  const std::int64_t frames = std::numeric_limits<std::int32_t>::max();
  work::StepRuns steps(&bar, {{frames, {0.45, 0.6}}});
  // One frame's share is far below one position, so its end rounds to 0 and is dropped as no
  // advance. That leaves positions[1] to the middle frame.
  steps.Begin(0, 0, 0, "Frame 1").Progress(1, 1);
  steps.Begin(0, frames / 2, 0, "Frame in the middle");
  const auto last = steps.Begin(0, frames - 1, 1, "Writing the last");
  last.Progress(1, 1);
  EXPECT_EQ(bar.positions.front(), 0);
  EXPECT_NEAR(static_cast<double>(bar.positions[1]), 500'000, 1);
  EXPECT_EQ(bar.positions.back(), work::StepRuns::kTotal);

  // With no observer, reports go nowhere and the cancel question is answered with false.
  work::StepRuns unwatched(nullptr, {{3, {1}}});
  unwatched.Begin(0, 1, 0, "Frame 2").Progress(1, 2);
  EXPECT_FALSE(unwatched.Begin(0, 2, 0, "Frame 3").CancelRequested());
}

}  // namespace
