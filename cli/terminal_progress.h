#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "work/progress.h"

// Progress of a whole command as one line on standard error, rewritten in place ("Rendering  42%", then
// "Writing pond.png  57%"), for a person watching a terminal. Fed through a work::StepProgress, the
// percentage runs once from 0 to 100 over all the steps. It says nothing for work done within about a
// second, and nothing at all when standard error is not a terminal, so scripts and logs see only what they
// asked for.
class TerminalProgress : public work::ProgressObserver {
 public:
  TerminalProgress();
  // Writes to `out` when `enabled`, once `delay` has passed: for tests.
  TerminalProgress(std::FILE* out, bool enabled, std::chrono::milliseconds delay);
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void Progress(std::int64_t done, std::int64_t total) const override;
  void StepStarted(std::string_view label) const override;

 private:
  void Show() const;  // with mutex_ held

  std::FILE* out_;
  bool enabled_;
  std::chrono::steady_clock::time_point showFrom_;
  mutable std::mutex mutex_;
  mutable std::string label_;
  mutable int percent_ = 0;
  mutable std::string shownLine_;
};
