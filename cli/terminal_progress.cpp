/*
 * Keeps a label and a percentage and draws them over one terminal line. StepStarted and Progress
 * each change one half under the mutex and call Show, which writes when the text differs from
 * shownLine_; the destructor blanks that line.
 */
#include "cli/terminal_progress.h"

#include <unistd.h>

TerminalProgress::TerminalProgress() : TerminalProgress(stderr, isatty(STDERR_FILENO) != 0, std::chrono::seconds(1)) {}

TerminalProgress::TerminalProgress(std::FILE* out, bool enabled, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled), showFrom_(std::chrono::steady_clock::now() + delay) {}

TerminalProgress::~TerminalProgress() {
  // The line is cleared, so what follows (an error, the shell's prompt) starts on a clean line.
  if (!shownLine_.empty()) {
    std::fprintf(out_, "\r%*s\r", static_cast<int>(shownLine_.size()), "");
    std::fflush(out_);
  }
}

// percent_ is kept, so a new label first appears with the last percentage.
void TerminalProgress::StepStarted(std::string_view label) const {
  if (!enabled_) return;
  const std::lock_guard lock(mutex_);
  label_ = label;
  Show();
}

void TerminalProgress::Progress(std::int64_t done, std::int64_t total) const {
  if (!enabled_ || total <= 0) return;
  const std::lock_guard lock(mutex_);
  percent_ = static_cast<int>(done * 100 / total);
  Show();
}

void TerminalProgress::Show() const {
  // shownLine_ stays empty until the delay has passed, so a quick command leaves the destructor
  // nothing to clear.
  if (std::chrono::steady_clock::now() < showFrom_) return;
  char percent[8];
  std::snprintf(percent, sizeof percent, " %3d%%", percent_);
  const std::string line = label_ + percent;
  if (line == shownLine_) return;
  // Spaces over what is left of a longer line before it.
  const int blanks = shownLine_.size() > line.size() ? static_cast<int>(shownLine_.size() - line.size()) : 0;
  std::fprintf(out_, "\r%s%*s", line.c_str(), blanks, "");
  // Written again to bring the cursor back from the blanks.
  if (blanks > 0) std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
  shownLine_ = line;
}
