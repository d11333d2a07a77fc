#include "python/watched_work.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

// How often the calling thread looks for Ctrl+C and reports progress: often enough that an interrupt
// stops a render well within a second, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kLookEvery{50};

// The work runs on the calling thread, which the renderers also use as one of their own, so no thread is
// started or woken for the script's sake: a render through the module costs what it costs in C++.
class Watch : public work::ProgressObserver {
 public:
  explicit Watch(const py::object& progress) : progress_(progress) {}

  void Progress(std::int64_t done, std::int64_t total) const override {
    if (total > 0) fraction_.store(static_cast<double>(done) / static_cast<double>(total), std::memory_order_relaxed);
  }

  bool CancelRequested() const override {
    if (std::this_thread::get_id() == caller_ && !cancel_.load(std::memory_order_relaxed)) Look();
    return cancel_.load(std::memory_order_relaxed);
  }

  // With the GIL held, after the work.
  void Finish(bool complete) {
    if (interruption_) throw std::move(*interruption_);
    if (complete && !progress_.is_none() && reported_ != 1.0) progress_(1.0);
  }

 private:
  // On the calling thread only: the one Python runs signal handlers on when it is the main thread.
  void Look() const {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return;
    nextLook_ = now + kLookEvery;
    const py::gil_scoped_acquire acquire;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      const double fraction = fraction_.load(std::memory_order_relaxed);
      if (!progress_.is_none() && fraction != reported_) {
        reported_ = fraction;
        progress_(fraction);
      }
    } catch (py::error_already_set& error) {
      interruption_.emplace(std::move(error));
      cancel_.store(true, std::memory_order_relaxed);
    }
  }

  const std::thread::id caller_ = std::this_thread::get_id();
  const py::object& progress_;
  mutable std::atomic<double> fraction_{0};
  mutable std::atomic<bool> cancel_{false};
  // Touched by the calling thread alone.
  mutable std::chrono::steady_clock::time_point nextLook_ = std::chrono::steady_clock::now() + kLookEvery;
  mutable double reported_ = -1;
  mutable std::optional<py::error_already_set> interruption_;
};

}  // namespace

void RunWatched(const std::function<void(const work::ProgressObserver&)>& work, const py::object& progress) {
  Watch watch(progress);
  std::exception_ptr failure;
  {
    const py::gil_scoped_release release;
    try {
      work(watch);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  watch.Finish(!failure);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ripplesmith_python
