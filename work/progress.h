#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace work {

// Long work (rendering, encoding a large picture) reports how far it got and asks whether to stop. Both are
// called from worker threads, possibly at the same time, and often: they must be thread-safe and cheap.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void Progress(std::int64_t done, std::int64_t total) const {
    static_cast<void>(done);
    static_cast<void>(total);
  }
  virtual bool CancelRequested() const { return false; }
  // A command of several steps (render, then write each file) names the step it starts, for a person
  // watching: "Rendering…", "Writing height.tif…". Called on the thread that runs the command.
  virtual void StepStarted(std::string_view label) const { static_cast<void>(label); }
};

// Thrown by work that stopped because its observer asked it to.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled"; }
};

}  // namespace work
