/*
 * Places steps on a bar by arithmetic instead of a list. The constructor sums the runs' weights
 * once; Begin computes a step's start and end from these sums and hands out a Step that maps its
 * own progress into that span. Movement of the bar goes through Report, which passes on only
 * rising positions, while labels and cancel questions go straight to the observer.
 */
#include "work/step_runs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace work {

StepRuns::StepRuns(const ProgressObserver* whole, std::vector<Run> runs) : whole_(whole) {
  for (Run& run : runs) {
    if (run.repeats < 0) throw std::invalid_argument("a run of progress steps cannot repeat a negative number of times");
    // The offsets become running sums: weights {1, 3} give {0, 1, 4} and a groupWeight of 4, and
    // two repeats put the next run's start 8 further on.
    Placed placed{run.repeats, totalWeight_, 0, {0}};
    for (const double weight : run.weights) {
      // The negated test refuses NaN as well as zero and negative weights.
      if (!(weight > 0)) throw std::invalid_argument("a progress step needs a positive weight");
      placed.groupWeight += weight;
      placed.offsets.push_back(placed.groupWeight);
    }
    totalWeight_ += static_cast<double>(run.repeats) * placed.groupWeight;
    runs_.push_back(std::move(placed));
  }
}

std::int64_t StepRuns::Position(double weight) const {
  if (!(totalWeight_ > 0)) return kTotal;
  return std::clamp<std::int64_t>(std::llround(weight / totalWeight_ * static_cast<double>(kTotal)), 0, kTotal);
}

StepRuns::Step StepRuns::Begin(std::size_t run, std::int64_t repeat, std::size_t member, std::string_view label) {
  // The run is checked first because the later tests index with it. The offsets hold one entry
  // more than the group has steps, hence member + 1.
  if (run >= runs_.size() || repeat < 0 || repeat >= runs_[run].repeats || member + 1 >= runs_[run].offsets.size())
    throw std::out_of_range("no such progress step");
  const Placed& placed = runs_[run];
  const double repeatStart = placed.start + static_cast<double>(repeat) * placed.groupWeight;
  const std::int64_t start = Position(repeatStart + placed.offsets[member]);
  // The last step of all ends exactly at kTotal, whatever the rounding of the sums.
  const bool last = member + 2 == placed.offsets.size() && repeat + 1 == placed.repeats &&
                    std::all_of(runs_.begin() + static_cast<std::ptrdiff_t>(run) + 1, runs_.end(),
                                [](const Placed& later) { return later.repeats == 0 || later.groupWeight == 0; });
  const std::int64_t end = last ? kTotal : Position(repeatStart + placed.offsets[member + 1]);
  if (whole_) whole_->StepStarted(label);
  Report(start);
  return Step(*this, start, std::max(start, end));
}

void StepRuns::Report(std::int64_t position) {
  if (!whole_) return;
  // Held through the call below, so the observer hears positions in rising order even when several
  // threads report; it must not report back into this object from there.
  const std::lock_guard lock(mutex_);
  // A late report of an earlier step, or of rows that came in out of order, never moves the bar back.
  if (position <= reported_) return;
  reported_ = position;
  whole_->Progress(position, kTotal);
}

void StepRuns::Step::Progress(std::int64_t done, std::int64_t total) const {
  if (total <= 0) return;
  const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  owner_->Report(start_ + static_cast<std::int64_t>(fraction * static_cast<double>(end_ - start_)));
}

bool StepRuns::Step::CancelRequested() const { return owner_->whole_ != nullptr && owner_->whole_->CancelRequested(); }

void StepRuns::Step::StepStarted(std::string_view label) const {
  if (owner_->whole_ != nullptr) owner_->whole_->StepStarted(label);
}

}  // namespace work
