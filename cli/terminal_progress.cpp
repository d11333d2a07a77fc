#include "cli/terminal_progress.h"

#include <unistd.h>

TerminalProgress::TerminalProgress(std::string what)
    : what_(std::move(what)), enabled_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() {
  // The line is cleared, so what follows (an error, the shell's prompt) starts on a clean line.
  if (shown_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size()) + 6, "");
}

void TerminalProgress::Progress(std::int64_t done, std::int64_t total) const {
  if (!enabled_ || total <= 0) return;
  if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
  const int percent = static_cast<int>(done * 100 / total);
  const std::lock_guard lock(mutex_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  shown_ = true;
  std::fprintf(stderr, "\r%s %3d%%", what_.c_str(), percent);
  std::fflush(stderr);
}
