#include "work/step_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using work::StepProgress;

// What a progress bar is told, in order.
class Recorder : public work::ProgressObserver {
 public:
  void Progress(std::int64_t done, std::int64_t total) const override {
    EXPECT_EQ(total, work::StepProgress::kTotal);
    positions.push_back(done);
  }
  bool CancelRequested() const override { return cancel; }
  void StepStarted(std::string_view label) const override { labels.emplace_back(label); }

  mutable std::vector<std::int64_t> positions;
  mutable std::vector<std::string> labels;
  bool cancel = false;
};

TEST(StepProgressTest, EachStepFillsItsShareAndTheBarNeverGoesBack) {
  Recorder bar;
  work::StepProgress steps(&bar, {{"Rendering", 1}, {"Writing a.png", 3}});
  // Each step counts from 0 to its own total, as a render and an encoder do.
  const work::ProgressObserver& render = steps.Begin(0);
  render.Progress(0, 64);
  render.Progress(32, 64);
  render.Progress(64, 64);
  EXPECT_EQ(bar.positions.back(), 250'000);
  const work::ProgressObserver& write = steps.Begin(1);
  write.Progress(1, 10);  // the write's first rows: past the render, not back at 10 %
  write.Progress(5, 10);
  render.Progress(64, 64);  // a late report of the finished step moves nothing
  write.Progress(4, 10);    // nor does one out of order
  write.Progress(10, 10);

  EXPECT_EQ(bar.labels, (std::vector<std::string>{"Rendering", "Writing a.png"}));
  EXPECT_EQ(bar.positions, (std::vector<std::int64_t>{0, 125'000, 250'000, 325'000, 625'000, 1'000'000}));
}

TEST(StepProgressTest, ReportsFromManyThreadsStillOnlyMoveForward) {
  Recorder bar;
  work::StepProgress steps(&bar, {{"Rendering", 2}, {"Writing", 1}});
  const work::ProgressObserver& render = steps.Begin(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&render, t] {
      for (int i = t; i <= 1000; i += 4) render.Progress(i, 1000);
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 1; i < bar.positions.size(); ++i) ASSERT_LT(bar.positions[i - 1], bar.positions[i]) << i;
  EXPECT_EQ(bar.positions.back(), 666'667);
}

TEST(StepProgressTest, CancelIsTheWholesAndNoBarIsFine) {
  Recorder bar;
  work::StepProgress steps(&bar, {{"Rendering", 1}});
  const work::ProgressObserver& render = steps.Begin(0);
  EXPECT_FALSE(render.CancelRequested());
  bar.cancel = true;
  EXPECT_TRUE(render.CancelRequested());

  work::StepProgress unwatched(nullptr, {{"Rendering", 1}});
  unwatched.Begin(0).Progress(1, 2);
  EXPECT_FALSE(unwatched.Begin(0).CancelRequested());
  EXPECT_THROW(work::StepProgress(nullptr, {{"Nothing", 0}}), std::invalid_argument);
}

}  // namespace
