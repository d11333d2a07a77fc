#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "heightfield/progress.h"

// Progress of long work as one line on standard error, rewritten in place ("Rendering 42%"), for a person
// watching a terminal. It says nothing for work done within about a second, and nothing at all when
// standard error is not a terminal, so scripts and logs see only what they asked for.
class TerminalProgress : public heightfield::ProgressObserver {
 public:
  explicit TerminalProgress(std::string what);
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void Progress(std::int64_t done, std::int64_t total) const override;

 private:
  std::string what_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  mutable int shownPercent_ = -1;
  mutable bool shown_ = false;
};
