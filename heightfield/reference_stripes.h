#pragma once

// Pixels evaluated the plain way (reference_pixel.h) on all cores, with the result of one pixel after
// another in column order: stripes of columns are handed out in order, each stripe evaluates its pixels in
// column order, and the earliest fault in column order is the one reported, as a single thread would
// report it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "heightfield/render_progress.h"
#include "numbers/floating_point_faults.h"
#include "work/thread_count.h"

namespace heightfield {

// The first faulting pixel, by its column i and row j of the evaluated grid.
struct StripeFault {
  int column = 0;
  int row = 0;
  numbers::FloatingPointFault fault{};
};

// Calls evaluate(i, j) for every column i < columns and row j < rows, the columns in stripes shared out
// between this thread and one helper a core; `evaluate` sets that pixel's sample, or throws
// numbers::FloatingPointError at a fault. Gives the fault of the earliest faulting pixel in column order
// (position i·rows + j), having evaluated every pixel before it; pixels after it may have been evaluated
// too, and are the caller's to discard. Progress is added a column at a time and a cancel looked for before
// each column: after a cancel (progress.WasCancelled()) the pixels are not all evaluated. Any other
// exception from `evaluate` is rethrown once the threads are done.
template <class Evaluate>
std::optional<StripeFault> EvaluateInStripes(int columns, int rows, RenderProgress& progress, Evaluate evaluate) {
  if (columns <= 0 || rows <= 0) return std::nullopt;
  // A plain pixel costs about a microsecond: a stripe of this many columns is a few milliseconds of work at
  // ordinary sizes, short enough that the stripes share out evenly.
  constexpr int kStripeColumns = 8;
  constexpr std::int64_t kPixelsPerExtraThread = 1 << 12;
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

  const int stripes = (columns + kStripeColumns - 1) / kStripeColumns;
  std::atomic<int> nextStripe{0};
  std::atomic<std::int64_t> firstFault{kNone};
  numbers::FloatingPointFault fault{};
  std::exception_ptr otherError;
  std::mutex mutex;

  auto work = [&] {
    try {
      for (;;) {
        const int stripe = nextStripe.fetch_add(1);
        if (stripe >= stripes) return;
        const int first = stripe * kStripeColumns;
        const int last = std::min(columns, first + kStripeColumns);
        for (int i = first; i < last; ++i) {
          if (progress.Cancelled()) return;
          for (int j = 0; j < rows; ++j) {
            const std::int64_t position = std::int64_t{i} * rows + j;
            // Whatever this stripe would find later comes after the earliest fault found so far.
            if (position > firstFault.load(std::memory_order_acquire)) return;
            try {
              evaluate(i, j);
            } catch (const numbers::FloatingPointError& error) {
              const std::lock_guard<std::mutex> lock(mutex);
              if (position < firstFault.load(std::memory_order_relaxed)) {
                fault = error.fault();
                firstFault.store(position, std::memory_order_release);
              }
              return;
            }
          }
          progress.Add(rows);
        }
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!otherError) otherError = std::current_exception();
      // The other threads stop at their next pixel.
      firstFault.store(-1, std::memory_order_release);
    }
  };

  const auto cores = std::int64_t{work::CoreCount()};
  const std::int64_t wanted =
      std::min({cores, std::int64_t{stripes}, 1 + std::int64_t{columns} * rows / kPixelsPerExtraThread});
  {
    std::vector<std::jthread> helpers;
    for (std::int64_t t = 1; t < wanted; ++t) {
      try {
        helpers.emplace_back(std::ref(work));
      } catch (const std::system_error&) {
        break;  // fewer threads only cost time: the stripes are shared out as they are taken
      }
    }
    work();
  }  // the helpers join here
  if (otherError) std::rethrow_exception(otherError);
  const std::int64_t at = firstFault.load();
  if (at == kNone) return std::nullopt;
  return StripeFault{static_cast<int>(at / rows), static_cast<int>(at % rows), fault};
}

}  // namespace heightfield
