#include "heightfield/fast/stripes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "heightfield/fast/middle_tier.h"
#include "heightfield/reference_pixel.h"
#include "numbers/floating_point_faults.h"

namespace heightfield::fast {

namespace {

constexpr int kBlockColumns = 64;
// A block of levels goes through the full-precision kernel when more than 1 pixel in this many is left
// undecided by the level kernel.
constexpr std::int64_t kPreciseKernelShare = 32;
// Below this many pixels the threads cost more than they save.
constexpr std::int64_t kPixelsPerExtraThread = 1 << 15;

// The earliest fault found so far, by column-order position (x·height + y), shared by the stripes.
class FirstFault {
 public:
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

  std::int64_t position() const { return position_.load(std::memory_order_acquire); }
  numbers::FloatingPointFault fault() const { return fault_; }

  void Record(std::int64_t position, numbers::FloatingPointFault fault) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (position < position_.load(std::memory_order_relaxed)) {
      fault_ = fault;
      position_.store(position, std::memory_order_release);
    }
  }

 private:
  std::mutex mutex_;
  std::atomic<std::int64_t> position_{kNone};
  numbers::FloatingPointFault fault_{};
};

// Runs `work` on this thread and on helpers, one a core at most, no more than there are `blocks` to share
// and fewer for small jobs of `pixels` in all; returns once every one of them has returned.
template <class Work>
void RunOnCores(Work& work, int blocks, std::int64_t pixels) {
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t wanted = std::min({cores, std::int64_t{blocks}, 1 + pixels / kPixelsPerExtraThread});
  std::vector<std::jthread> helpers;
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(std::ref(work));
    } catch (const std::system_error&) {
      break;  // fewer threads only cost time: the stripes are shared out dynamically
    }
  }
  work();
}  // the helpers join here

// One pixel the plain way, as the reference renderer does it; false when it faults (recorded).
template <class Sample>
bool ReferencePixel(const WaveSettings& settings, Extended peak, int frame, int x, int y, std::int64_t position,
                    Sample& sample, FirstFault& firstFault) {
  // FirstFaultChecked clears the flags the kernel's double arithmetic and earlier conversions on this
  // thread may have raised.
  try {
    reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                          return reference::ScaledHeight(settings, peak, x, y, frame, check);
                        }),
                        sample);
    return true;
  } catch (const numbers::FloatingPointError& error) {
    // Which operation faulted first, as the reference renderer reports it.
    firstFault.Record(position, error.fault());
    return false;
  }
}

// Which tier decided a pixel the kernel left open, or that it faulted (recorded).
enum class Tier { Middle, Reference, Fault };

// Decides a pixel the kernel left open: by the middle tier where its bound decides it, else the plain way.
// Double heights are open only beyond the limits, where the middle tier does not reach, or on a tile,
// where the middle tier's v (far closer than the kernel's bound) gives them.
template <class Sample>
Tier ResolvePixel(const WaveSettings& settings, Extended peak, const Scene& scene, int x, int y,
                  std::int64_t position, Sample& sample, FirstFault& firstFault) {
  if constexpr (!std::is_same_v<Sample, double>) {
    if (InsideKernelLimits(scene, x, y) && DecideSample(ExtendedScaledHeight(scene, x, y), scene.extendedBound, sample))
      return Tier::Middle;
  } else if (scene.tile && InsideKernelLimits(scene, x, y)) {
    const Extended v = ExtendedScaledHeight(scene, x, y);
    if (std::isfinite(v)) {
      reference::ToSample(v, sample);
      return Tier::Middle;
    }
  }
  return ReferencePixel(settings, peak, scene.frame, x, y, position, sample, firstFault) ? Tier::Reference : Tier::Fault;
}

}  // namespace

template <class Sample>
void RenderPixels(const WaveSettings& settings, Extended peak, const Scene& scene, Sample* samples, int width,
                  int height, RenderProgress& progress, PixelTally* tally) {
  if (width == 0 || height == 0) return;
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const std::int64_t pixels = std::int64_t{width} * height;
  const auto stride = static_cast<std::size_t>(width);
  const auto at = [&](int x, int y) -> Sample& {
    return samples[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
  };

  std::atomic<int> nextBlock{0};
  FirstFault firstFault;

  // Stripes of kBlockColumns columns are handed out in order. Within a stripe the kernel decides what it
  // can, then the undecided pixels are evaluated in column order. A stripe stops at the first pixel it
  // would evaluate past the earliest fault found by any stripe: that fault comes first in column order
  // whatever it finds later. Every pixel before the earliest fault is therefore set. A cancel is looked
  // for each time a stripe is taken, and before each column of a stripe's undecided pixels.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(height));
    std::vector<int> openRows;
    openRows.reserve(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int x0 = block * kBlockColumns;
      if (std::int64_t{x0} * height > firstFault.position()) return;
      const int columns = std::min(kBlockColumns, width - x0);
      EvaluateBlock(scene, x0, columns, height, samples, stride, undecided.data());
      if constexpr (std::is_same_v<Sample, std::uint8_t> || std::is_same_v<Sample, std::uint16_t>) {
        // Where v lies within the level kernel's bound of an edge across much of a block (a flat picture
        // near a level, say), the full-precision kernel, at about 1.5 times the cost, spares the middle
        // tier, some 60 times the kernel's cost a pixel, most of them.
        std::int64_t open = 0;
        for (int y = 0; y < height; ++y) open += std::popcount(undecided[static_cast<std::size_t>(y)]);
        if (open * kPreciseKernelShare > std::int64_t{columns} * height) {
          EvaluatePreciseBlock(scene, x0, columns, height, samples, stride, undecided.data());
        }
      }

      openRows.clear();
      for (int y = 0; y < height; ++y) {
        if (undecided[static_cast<std::size_t>(y)] != 0) openRows.push_back(y);
      }
      std::int64_t middlePixels = 0;
      std::int64_t referencePixels = 0;
      const auto count = [&] {
        if (tally == nullptr) return;
        tally->middle.fetch_add(middlePixels, std::memory_order_relaxed);
        tally->reference.fetch_add(referencePixels, std::memory_order_relaxed);
      };
      for (int c = 0; c < columns && !openRows.empty(); ++c) {
        // A stripe of pixels evaluated the plain way can take seconds: a cancel is looked for every column.
        if (progress.Cancelled()) return count();
        const int x = x0 + c;
        for (const int y : openRows) {
          if (((undecided[static_cast<std::size_t>(y)] >> c) & 1) == 0) continue;
          const std::int64_t position = std::int64_t{x} * height + y;
          if (position > firstFault.position()) return count();
          const Tier tier = ResolvePixel(settings, peak, scene, x, y, position, at(x, y), firstFault);
          if (tier == Tier::Middle) {
            ++middlePixels;
            continue;
          }
          ++referencePixels;
          if (tier == Tier::Fault) return count();
        }
      }
      count();
      // A stripe with a fault reports nothing: the rendering ends short of the total.
      if (firstFault.position() == FirstFault::kNone) progress.Add(std::int64_t{columns} * height);
    }
  };

  RunOnCores(work, blocks, pixels);

  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    std::fill(samples, samples + pixels, background);
    throw RenderCancelled();
  }
  const std::int64_t fault = firstFault.position();
  if (fault == FirstFault::kNone) return;
  // Pixels after the fault may have been set by stripes further right, or by the kernel within the
  // faulting stripe: the reference leaves them at the background.
  const int faultX = static_cast<int>(fault / height);
  const int faultY = static_cast<int>(fault % height);
  for (int x = faultX; x < width; ++x) {
    for (int y = x == faultX ? faultY : 0; y < height; ++y) at(x, y) = background;
  }
  throw numbers::FloatingPointError(firstFault.fault());
}

template void RenderPixels(const WaveSettings&, Extended, const Scene&, std::uint8_t*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, std::uint16_t*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, float*, int, int, RenderProgress&,
                           PixelTally*);
template void RenderPixels(const WaveSettings&, Extended, const Scene&, double*, int, int, RenderProgress&,
                           PixelTally*);

template <class Sample>
std::optional<SampledFault> RenderPixelsAt(const WaveSettings& settings, Extended peak, const Scene& scene,
                                           const std::vector<std::int32_t>& columns,
                                           const std::vector<std::int32_t>& rows, Sample* samples,
                                           RenderProgress& progress) {
  const int width = static_cast<int>(columns.size());
  const int height = static_cast<int>(rows.size());
  if (width == 0 || height == 0) return std::nullopt;
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const auto stride = static_cast<std::size_t>(width);
  std::vector<double> columnCoordinates(columns.begin(), columns.end());
  std::atomic<int> nextBlock{0};
  FirstFault firstFault;
  // As RenderPixels, over the sampled columns and rows in their order.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int c0 = block * kBlockColumns;
      const int count = std::min(kBlockColumns, width - c0);
      const BlockCoordinates at{columnCoordinates.data() + c0, rows.data()};
      EvaluateBlock(scene, 0, count, height, samples + c0, stride, undecided.data(), at);
      if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        // As RenderPixels: a block the level kernel leaves largely open goes through the precise one.
        std::int64_t open = 0;
        for (int y = 0; y < height; ++y) open += std::popcount(undecided[static_cast<std::size_t>(y)]);
        if (open * kPreciseKernelShare > std::int64_t{count} * height)
          EvaluatePreciseBlock(scene, 0, count, height, samples + c0, stride, undecided.data(), at);
      }
      for (int c = 0; c < count; ++c) {
        const int x = columns[static_cast<std::size_t>(c0 + c)];
        for (int r = 0; r < height; ++r) {
          if (((undecided[static_cast<std::size_t>(r)] >> c) & 1) == 0) continue;
          const int y = rows[static_cast<std::size_t>(r)];
          Sample& sample = samples[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c0 + c)];
          const std::int64_t position = std::int64_t{c0 + c} * height + r;
          if (position > firstFault.position()) return;
          if (ResolvePixel(settings, peak, scene, x, y, position, sample, firstFault) == Tier::Fault) return;
        }
      }
      progress.Add(std::int64_t{count} * height);
    }
  };
  RunOnCores(work, blocks, std::int64_t{width} * height);
  if (progress.WasCancelled()) throw RenderCancelled();
  const std::int64_t fault = firstFault.position();
  if (fault == FirstFault::kNone) return std::nullopt;
  return SampledFault{columns[static_cast<std::size_t>(fault / height)], rows[static_cast<std::size_t>(fault % height)],
                      firstFault.fault()};
}

template std::optional<SampledFault> RenderPixelsAt(const WaveSettings&, Extended, const Scene&,
                                                    const std::vector<std::int32_t>&, const std::vector<std::int32_t>&,
                                                    std::uint8_t*, RenderProgress&);
template std::optional<SampledFault> RenderPixelsAt(const WaveSettings&, Extended, const Scene&,
                                                    const std::vector<std::int32_t>&, const std::vector<std::int32_t>&,
                                                    double*, RenderProgress&);

template <class Sample>
void RenderLoopPixels(const WaveSettings& settings, Extended peak, const std::vector<Scene>& scenes,
                      Sample* const* samples, int width, int height, RenderProgress& progress) {
  const int frames = static_cast<int>(scenes.size());
  if (width == 0 || height == 0 || frames == 0) return;
  if (frames > kMaxLoopFrames) throw std::logic_error("too many frames for one pass of the loop kernel");
  const int blocks = (width + kBlockColumns - 1) / kBlockColumns;
  const std::int64_t pixels = std::int64_t{width} * height;
  const auto stride = static_cast<std::size_t>(width);
  const auto at = [&](int f, int x, int y) -> Sample& {
    return samples[f][static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
  };
  std::atomic<int> nextBlock{0};
  std::vector<FirstFault> firstFaults(static_cast<std::size_t>(frames));

  // As RenderPixels, every frame's undecided pixels in column order within a stripe; a frame stops being
  // evaluated past its own earliest fault.
  auto work = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(frames) * static_cast<std::size_t>(height));
    std::vector<int> openRows;
    openRows.reserve(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int x0 = block * kBlockColumns;
      const int columns = std::min(kBlockColumns, width - x0);
      EvaluateLoopBlock(scenes.data(), frames, x0, columns, height, samples, stride, undecided.data());
      for (int f = 0; f < frames; ++f) {
        const Scene& scene = scenes[static_cast<std::size_t>(f)];
        FirstFault& firstFault = firstFaults[static_cast<std::size_t>(f)];
        const std::uint64_t* rows = undecided.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(height);
        openRows.clear();
        for (int y = 0; y < height; ++y) {
          if (rows[y] != 0) openRows.push_back(y);
        }
        bool stop = false;
        for (int c = 0; c < columns && !stop && !openRows.empty(); ++c) {
          if (progress.Cancelled()) return;
          const int x = x0 + c;
          for (const int y : openRows) {
            if (((rows[y] >> c) & 1) == 0) continue;
            const std::int64_t position = std::int64_t{x} * height + y;
            if (position > firstFault.position()) {
              stop = true;
              break;
            }
            if (ResolvePixel(settings, peak, scene, x, y, position, at(f, x, y), firstFault) == Tier::Fault) {
              stop = true;
              break;
            }
          }
        }
      }
      progress.Add(std::int64_t{columns} * height * frames);
    }
  };
  RunOnCores(work, blocks, pixels * frames);

  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    for (int f = 0; f < frames; ++f) std::fill(samples[f], samples[f] + pixels, background);
    throw RenderCancelled();
  }
  // The first frame with a fault is left as RenderPixels leaves a faulting picture; later frames are not
  // the caller's to use.
  for (int f = 0; f < frames; ++f) {
    const std::int64_t fault = firstFaults[static_cast<std::size_t>(f)].position();
    if (fault == FirstFault::kNone) continue;
    const int faultX = static_cast<int>(fault / height);
    const int faultY = static_cast<int>(fault % height);
    for (int x = faultX; x < width; ++x)
      for (int y = x == faultX ? faultY : 0; y < height; ++y) at(f, x, y) = background;
    throw LoopFrameFault(f, firstFaults[static_cast<std::size_t>(f)].fault());
  }
}

template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, std::uint8_t* const*, int,
                               int, RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, std::uint16_t* const*, int,
                               int, RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, float* const*, int, int,
                               RenderProgress&);
template void RenderLoopPixels(const WaveSettings&, Extended, const std::vector<Scene>&, double* const*, int, int,
                               RenderProgress&);

}  // namespace heightfield::fast
