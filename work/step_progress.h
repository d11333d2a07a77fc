#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "work/progress.h"

namespace work {

// One bar over a command made of several steps (a render, then each file written), each of which counts
// its own progress from 0 to its own total. Each step moves the bar through its share of the whole, in
// proportion to its weight (its expected share of the time), so the bar runs once from 0 to kTotal and
// never moves back, whatever the steps report and from whichever threads.
class StepProgress {
 public:
  struct Step {
    std::string label;  // "Rendering…", "Writing height.tif…"
    double weight;      // > 0; only the ratios count
  };
  static constexpr std::int64_t kTotal = 1'000'000;

  // `whole` hears of the steps' labels and of the whole's progress out of kTotal, and answers for cancel;
  // it may be null.
  StepProgress(const ProgressObserver* whole, std::vector<Step> steps);
  StepProgress(const StepProgress&) = delete;
  StepProgress& operator=(const StepProgress&) = delete;

  // Announces step `index` to the whole and returns the observer to hand to that step's work, valid while
  // this object lives. Steps are begun in order; a step that is begun finishes the ones before it.
  const ProgressObserver& Begin(std::size_t index);

 private:
  class StepObserver : public ProgressObserver {
   public:
    StepObserver(StepProgress& owner, std::size_t index) : owner_(owner), index_(index) {}
    void Progress(std::int64_t done, std::int64_t total) const override;
    bool CancelRequested() const override;
    // A step made of steps of its own names them to the whole, in place of its own label.
    void StepStarted(std::string_view label) const override;

   private:
    StepProgress& owner_;
    std::size_t index_;
  };

  void Report(std::int64_t position);

  const ProgressObserver* whole_;
  std::vector<Step> steps_;
  std::vector<std::int64_t> starts_;  // where each step's share begins, out of kTotal; one more at the end
  std::vector<std::unique_ptr<StepObserver>> observers_;
  std::mutex mutex_;
  std::int64_t reported_ = -1;
};

}  // namespace work
