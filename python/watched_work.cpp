#include "python/watched_work.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace ripplesmith_python {
namespace {

// How often the waiting thread looks for Ctrl+C and reports progress: often enough that an interrupt
// stops a render well within a second, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kLookEvery{50};

class Watch : public heightfield::ProgressObserver {
 public:
  void Progress(std::int64_t done, std::int64_t total) const override {
    if (total <= 0) return;
    fraction_.store(static_cast<double>(done) / static_cast<double>(total), std::memory_order_relaxed);
  }
  bool CancelRequested() const override { return cancel_.load(std::memory_order_relaxed); }

  double Fraction() const { return fraction_.load(std::memory_order_relaxed); }
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }

 private:
  mutable std::atomic<double> fraction_{0};
  std::atomic<bool> cancel_{false};
};

}  // namespace

void RunWatched(const std::function<void(const heightfield::ProgressObserver&)>& work, const py::object& progress) {
  Watch watch;
  std::exception_ptr failure;
  std::optional<py::error_already_set> interruption;
  const bool reporting = !progress.is_none();
  double reported = -1;
  {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        work(watch);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, kLookEvery, [&] { return done; })) {
      lock.unlock();
      {
        const py::gil_scoped_acquire acquire;
        if (!interruption) {
          try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            const double fraction = watch.Fraction();
            if (reporting && fraction != reported) {
              reported = fraction;
              progress(fraction);
            }
          } catch (py::error_already_set& error) {
            interruption.emplace(std::move(error));
            watch.Cancel();
          }
        }
      }
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  // The GIL is held again.
  if (interruption) throw std::move(*interruption);
  if (failure) std::rethrow_exception(failure);
  if (reporting && reported != 1.0) progress(1.0);
}

}  // namespace ripplesmith_python
