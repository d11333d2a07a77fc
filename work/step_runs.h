#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "work/progress.h"

namespace work {

// One bar over a command whose steps are too many to list one by one: the frames of a loop, up to 2^31 − 1
// of them, each rendered and then written. The steps come in runs, each a group of steps repeated some
// number of times; a step's share of the bar is worked out from its place when it begins, and its label is
// given then. What this holds grows with the runs and their groups, never with the repeats, so a loop of
// two thousand million frames starts at once and takes no more memory than a loop of three.
//
// As with StepProgress, each step moves the bar through its share in proportion to its weight, and the bar
// runs once from 0 to kTotal and never moves back, whatever the steps report and from whichever threads.
class StepRuns {
 public:
  static constexpr std::int64_t kTotal = 1'000'000;

  struct Run {
    std::int64_t repeats;         // ≥ 0
    std::vector<double> weights;  // the group's steps in order, each > 0; only the ratios count
  };

  // What a step's work reports to: its progress moves the bar within the step's share, its questions about
  // cancelling go to the whole. A small value, valid while the StepRuns it came from lives.
  class Step : public ProgressObserver {
   public:
    void Progress(std::int64_t done, std::int64_t total) const override;
    bool CancelRequested() const override;
    // A step made of steps of its own names them to the whole, in place of its own label.
    void StepStarted(std::string_view label) const override;

   private:
    friend class StepRuns;
    Step(StepRuns& owner, std::int64_t start, std::int64_t end) : owner_(&owner), start_(start), end_(end) {}
    StepRuns* owner_;
    std::int64_t start_;
    std::int64_t end_;
  };

  // `whole` hears of the steps' labels and of the whole's progress out of kTotal, and answers for cancel;
  // it may be null. Throws std::invalid_argument for a weight that is not positive or a negative repeat.
  StepRuns(const ProgressObserver* whole, std::vector<Run> runs);
  StepRuns(const StepRuns&) = delete;
  StepRuns& operator=(const StepRuns&) = delete;

  // Announces step `member` of repeat `repeat` (from 0) of run `run` to the whole as `label`, moves the bar
  // to that step's start and gives the observer for its work. Steps are begun in order; a step that is
  // begun finishes the ones before it. Throws std::out_of_range for a step the runs do not hold.
  Step Begin(std::size_t run, std::int64_t repeat, std::size_t member, std::string_view label);

 private:
  struct Placed {
    std::int64_t repeats;
    double start;                 // the weight of all runs before this one
    double groupWeight;           // one repeat of the group
    std::vector<double> offsets;  // where each step starts within the group; one more at the end
  };

  // The bar's position at `weight` of the whole's weight.
  std::int64_t Position(double weight) const;
  void Report(std::int64_t position);

  const ProgressObserver* whole_;
  std::vector<Placed> runs_;
  double totalWeight_ = 0;
  std::mutex mutex_;
  std::int64_t reported_ = -1;
};

}  // namespace work
