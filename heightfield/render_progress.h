#pragma once

// The renderers' side of RenderObserver (render_observer.h): counts the pixels the threads have finished,
// passes the count on one call at a time, and remembers a cancel request once it has been seen.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "heightfield/render_observer.h"

namespace heightfield {

class RenderProgress {
 public:
  RenderProgress(const RenderObserver* observer, std::int64_t totalPixels)
      : observer_(observer), total_(totalPixels) {}

  // Thread-safe. The count is read again under the lock, so a call never reports less than an earlier
  // one even when the threads' additions reach it out of order; a call with nothing new is skipped.
  void Add(std::int64_t pixels) {
    done_.fetch_add(pixels, std::memory_order_relaxed);
    if (observer_ == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t done = done_.load(std::memory_order_relaxed);
    if (done <= reported_) return;
    reported_ = done;
    observer_->Progress(done, total_);
  }

  // Thread-safe; true from the first time the observer asked to cancel on.
  bool Cancelled() {
    if (cancelled_.load(std::memory_order_relaxed)) return true;
    if (observer_ == nullptr || !observer_->CancelRequested()) return false;
    cancelled_.store(true, std::memory_order_relaxed);
    return true;
  }

  bool WasCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  const RenderObserver* observer_;
  std::int64_t total_;
  std::atomic<std::int64_t> done_{0};
  std::mutex mutex_;
  std::int64_t reported_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace heightfield
