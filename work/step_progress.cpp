#include "work/step_progress.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace work {

StepProgress::StepProgress(const ProgressObserver* whole, std::vector<Step> steps)
    : whole_(whole), steps_(std::move(steps)) {
  double sum = 0;
  for (const Step& step : steps_) {
    if (!(step.weight > 0)) throw std::invalid_argument("a progress step needs a positive weight");
    sum += step.weight;
  }
  // Rounded once from the running sum, so the shares meet without gaps and the last ends at kTotal.
  double before = 0;
  starts_.push_back(0);
  for (const Step& step : steps_) {
    before += step.weight;
    starts_.push_back(static_cast<std::int64_t>(std::llround(before / sum * static_cast<double>(kTotal))));
  }
  starts_.back() = kTotal;
  for (std::size_t i = 0; i < steps_.size(); ++i) observers_.push_back(std::make_unique<StepObserver>(*this, i));
}

const ProgressObserver& StepProgress::Begin(std::size_t index) {
  if (index >= steps_.size()) throw std::out_of_range("no such progress step");
  if (whole_) whole_->StepStarted(steps_[index].label);
  Report(starts_[index]);
  return *observers_[index];
}

void StepProgress::Report(std::int64_t position) {
  if (!whole_) return;
  const std::lock_guard lock(mutex_);
  // A late report of an earlier step, or of rows that came in out of order, never moves the bar back.
  if (position <= reported_) return;
  reported_ = position;
  whole_->Progress(position, kTotal);
}

void StepProgress::StepObserver::Progress(std::int64_t done, std::int64_t total) const {
  if (total <= 0) return;
  const std::int64_t start = owner_.starts_[index_];
  const std::int64_t share = owner_.starts_[index_ + 1] - start;
  const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  owner_.Report(start + static_cast<std::int64_t>(fraction * static_cast<double>(share)));
}

void StepProgress::StepObserver::StepStarted(std::string_view label) const {
  if (owner_.whole_ != nullptr) owner_.whole_->StepStarted(label);
}

bool StepProgress::StepObserver::CancelRequested() const {
  return owner_.whole_ != nullptr && owner_.whole_->CancelRequested();
}

}  // namespace work
