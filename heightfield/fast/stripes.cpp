#include "heightfield/fast/stripes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "heightfield/fast/middle_tier.h"
#include "heightfield/fast/rain_pass.h"
#include "heightfield/reference_pixel.h"
#include "numbers/floating_point_faults.h"
#include "work/thread_count.h"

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

// A stripe thread's memory for the rain pass, a few hundred kilobytes, taken from those earlier renderings
// left and given back for the next: mapped afresh for every frame, it would be faulted in a page at a time
// again, which on a virtual machine costs a good part of a small frame.
class KeptWorkspace {
 public:
  KeptWorkspace() {
    const std::lock_guard lock(Mutex());
    if (!Kept().empty()) {
      workspace_ = std::move(Kept().back());
      Kept().pop_back();
    }
    if (!workspace_) workspace_ = std::make_unique<RainWorkspace>();
  }
  ~KeptWorkspace() {
    const std::lock_guard lock(Mutex());
    // One a core is all the renderings at once ever take; more would only hold memory. The list holds
    // room for them from the start, so giving one back never allocates (nor throws).
    if (Kept().size() < Kept().capacity()) Kept().push_back(std::move(workspace_));
  }
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;

  RainWorkspace& operator*() { return *workspace_; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::unique_ptr<RainWorkspace>>& Kept() {
    static std::vector<std::unique_ptr<RainWorkspace>> kept = [] {
      std::vector<std::unique_ptr<RainWorkspace>> list;
      list.reserve(static_cast<std::size_t>(work::CoreCount()));
      return list;
    }();
    return kept;
  }

  std::unique_ptr<RainWorkspace> workspace_;
};

// Runs `task` on this thread and on helpers, one a core at most, no more than there are `blocks` to share
// and fewer for small jobs of `pixels` in all; returns once every one of them has returned.
template <class Task>
void RunOnCores(Task& task, int blocks, std::int64_t pixels) {
  const auto cores = std::int64_t{work::CoreCount()};
  const std::int64_t wanted = std::min({cores, std::int64_t{blocks}, 1 + pixels / kPixelsPerExtraThread});
  std::vector<std::jthread> helpers;
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(std::ref(task));
    } catch (const std::system_error&) {
      break;  // fewer threads only cost time: the stripes are shared out dynamically
    }
  }
  task();
}  // the helpers join here

// One pixel the plain way, as the reference renderer does it; false when it faults (recorded).
template <class Sample>
bool ReferencePixel(const WaveSettings& settings, Extended peak, const Scene& scene, int x, int y,
                    std::int64_t position, Sample& sample, FirstFault& firstFault) {
  const rain::RainFrame* rain = scene.rain ? scene.rain->frame : nullptr;
  const int frame = scene.frame;
  // FirstFaultChecked clears the flags the kernel's double arithmetic and earlier conversions on this
  // thread may have raised.
  try {
    reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                          return reference::ScaledHeight(settings, rain, peak, x, y, frame, check);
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
// where the middle tier's v (far closer than the kernel's bound) gives them. A pixel some drop may reach
// (`rainy`) goes to the reference: the middle tier adds no drops.
template <class Sample>
Tier ResolvePixel(const WaveSettings& settings, Extended peak, const Scene& scene, int x, int y,
                  std::int64_t position, bool rainy, Sample& sample, FirstFault& firstFault) {
  if (rainy) {
  } else if constexpr (!std::is_same_v<Sample, double>) {
    if (InsideKernelLimits(scene, x, y) && DecideSample(ExtendedScaledHeight(scene, x, y), scene.extendedBound, sample))
      return Tier::Middle;
  } else if (scene.tile && InsideKernelLimits(scene, x, y)) {
    const Extended v = ExtendedScaledHeight(scene, x, y);
    if (std::isfinite(v)) {
      reference::ToSample(v, sample);
      return Tier::Middle;
    }
  }
  return ReferencePixel(settings, peak, scene, x, y, position, sample, firstFault) ? Tier::Reference : Tier::Fault;
}

// One pass of the stripe loop: `frames` frames (one for a still picture or a view) of a grid of `width`
// columns and `height` rows, frame f's samples row-major at samples[f], scenes[f] its scene. Grid pixel
// (c, r) is texture pixel (columns[c], rows[r]) in a sampled view, (c, r) in a picture.
template <class Sample>
struct Pass {
  const WaveSettings& settings;
  Extended peak;
  const Scene* scenes;
  int frames;
  Sample* const* samples;
  int width;
  int height;
  const std::int32_t* columns = nullptr;
  const std::int32_t* rows = nullptr;
  PixelTally* tally = nullptr;

  std::size_t stride() const { return static_cast<std::size_t>(width); }
  std::int64_t pixels() const { return std::int64_t{width} * height; }
  Sample& at(int frame, int c, int r) const {
    return samples[frame][static_cast<std::size_t>(r) * stride() + static_cast<std::size_t>(c)];
  }
};

// The block kernel of stills and views, with its fallback: where v lies within the level kernel's bound of
// an edge across much of a block (a flat picture near a level, say), the full-precision kernel, at about
// 1.5 times the cost, spares the middle tier, some 60 times the kernel's cost a pixel, most of them.
template <class Sample>
void EvaluateStillBlock(const Scene& scene, int x0, int columns, int height, Sample* samples, std::size_t stride,
                        std::uint64_t* undecided, const BlockCoordinates& at) {
  EvaluateBlock(scene, x0, columns, height, samples, stride, undecided, at);
  if constexpr (std::is_same_v<Sample, std::uint8_t> || std::is_same_v<Sample, std::uint16_t>) {
    std::int64_t open = 0;
    for (int y = 0; y < height; ++y) open += std::popcount(undecided[static_cast<std::size_t>(y)]);
    if (open * kPreciseKernelShare > std::int64_t{columns} * height)
      EvaluatePreciseBlock(scene, x0, columns, height, samples, stride, undecided, at);
  }
}

// The stripe loop. Stripes of kBlockColumns columns are handed out in order; `kernel(x0, columns,
// undecided, rainy, workspace)` decides what it can in one, setting undecided[f·height + r] to the open
// columns of row r of frame f, and rainy[f·height + r] (all 0 before) to those of them drops may reach, then each frame's undecided pixels are resolved in column order. A frame stops at the first
// pixel it would resolve past its earliest fault found by any stripe: that fault comes first in column
// order whatever it finds later, so every pixel before the earliest fault is set. A stripe wholly past
// every frame's fault is not taken at all. A cancel is looked for each time a stripe is taken, and before
// each column of a stripe's undecided pixels. A stripe reports its pixels once all are resolved; one
// that stopped at a fault reports nothing, so a rendering with a fault ends short of the total.
template <class Sample, class Kernel>
void RunStripes(const Pass<Sample>& pass, Kernel kernel, std::vector<FirstFault>& faults, RenderProgress& progress) {
  const int height = pass.height;
  const int blocks = (pass.width + kBlockColumns - 1) / kBlockColumns;
  std::atomic<int> nextBlock{0};
  const auto pastEveryFault = [&](std::int64_t position) {
    return std::all_of(faults.begin(), faults.end(), [&](const FirstFault& f) { return position > f.position(); });
  };

  auto stripes = [&] {
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>(pass.frames) * static_cast<std::size_t>(height));
    std::vector<std::uint64_t> rainy(undecided.size());
    KeptWorkspace kept;
    RainWorkspace& workspace = *kept;
    std::vector<int> openRows;
    openRows.reserve(static_cast<std::size_t>(height));
    for (;;) {
      const int block = nextBlock.fetch_add(1);
      if (block >= blocks || progress.Cancelled()) return;
      const int x0 = block * kBlockColumns;
      if (pastEveryFault(std::int64_t{x0} * height)) return;
      const int columns = std::min(kBlockColumns, pass.width - x0);
      std::fill(rainy.begin(), rainy.end(), std::uint64_t{0});
      kernel(x0, columns, undecided.data(), rainy.data(), workspace);

      std::int64_t middlePixels = 0;
      std::int64_t referencePixels = 0;
      const auto count = [&] {
        if (pass.tally == nullptr) return;
        pass.tally->middle.fetch_add(middlePixels, std::memory_order_relaxed);
        pass.tally->reference.fetch_add(referencePixels, std::memory_order_relaxed);
      };
      bool stopped = false;
      for (int f = 0; f < pass.frames; ++f) {
        const Scene& scene = pass.scenes[f];
        FirstFault& firstFault = faults[static_cast<std::size_t>(f)];
        const std::uint64_t* open = undecided.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(height);
        const std::uint64_t* rainyOf = rainy.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(height);
        openRows.clear();
        for (int r = 0; r < height; ++r) {
          if (open[r] != 0) openRows.push_back(r);
        }
        bool frameStopped = false;
        for (int c = 0; c < columns && !frameStopped && !openRows.empty(); ++c) {
          // A stripe of pixels evaluated the plain way can take seconds: a cancel is looked for every column.
          if (progress.Cancelled()) return count();
          const int gridX = x0 + c;
          const int x = pass.columns == nullptr ? gridX : pass.columns[gridX];
          for (const int r : openRows) {
            if (((open[r] >> c) & 1) == 0) continue;
            const std::int64_t position = std::int64_t{gridX} * height + r;
            if (position > firstFault.position()) {
              frameStopped = true;
              break;
            }
            const int y = pass.rows == nullptr ? r : pass.rows[r];
            const Tier tier =
                ResolvePixel(pass.settings, pass.peak, scene, x, y, position, ((rainyOf[r] >> c) & 1) != 0,
                             pass.at(f, gridX, r), firstFault);
            if (tier == Tier::Middle) {
              ++middlePixels;
              continue;
            }
            ++referencePixels;
            if (tier == Tier::Fault) {
              frameStopped = true;
              break;
            }
          }
        }
        stopped = stopped || frameStopped;
      }
      count();
      if (!stopped) progress.Add(std::int64_t{columns} * height * pass.frames);
    }
  };
  RunOnCores(stripes, blocks, pass.pixels() * pass.frames);
}

// After a pass. A cancel leaves every frame at the background and throws RenderCancelled. Otherwise the
// first frame with a fault is left as the reference leaves a faulting picture: pixels after the fault may
// have been set by stripes further right, or by the kernel within the faulting stripe, and go back to the
// background. Gives that frame, or nothing when every frame is complete; later frames are not to be used.
template <class Sample>
std::optional<int> FinishPass(const Pass<Sample>& pass, const std::vector<FirstFault>& faults,
                              RenderProgress& progress) {
  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    for (int f = 0; f < pass.frames; ++f) std::fill(pass.samples[f], pass.samples[f] + pass.pixels(), background);
    throw RenderCancelled();
  }
  for (int f = 0; f < pass.frames; ++f) {
    const std::int64_t fault = faults[static_cast<std::size_t>(f)].position();
    if (fault == FirstFault::kNone) continue;
    const int faultX = static_cast<int>(fault / pass.height);
    const int faultY = static_cast<int>(fault % pass.height);
    for (int x = faultX; x < pass.width; ++x) {
      for (int y = x == faultX ? faultY : 0; y < pass.height; ++y) pass.at(f, x, y) = background;
    }
    return f;
  }
  return std::nullopt;
}

}  // namespace

template <class Sample>
void RenderPixels(const WaveSettings& settings, Extended peak, const Scene& scene, Sample* samples, int width,
                  int height, RenderProgress& progress, PixelTally* tally) {
  if (width == 0 || height == 0) return;
  const Pass<Sample> pass{settings, peak, &scene, 1, &samples, width, height, nullptr, nullptr, tally};
  std::vector<FirstFault> faults(1);
  RunStripes(
      pass,
      [&](int x0, int columns, std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace) {
        EvaluateStillBlock(scene, x0, columns, height, samples, pass.stride(), undecided, {});
        if (scene.rain) AddRain(scene, x0, columns, height, samples + x0, pass.stride(), undecided, rainy, workspace);
      },
      faults, progress);
  if (FinishPass(pass, faults, progress)) throw numbers::FloatingPointError(faults[0].fault());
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
  const Pass<Sample> pass{settings, peak, &scene, 1, &samples, width, height, columns.data(), rows.data()};
  const std::vector<double> columnCoordinates(columns.begin(), columns.end());
  std::vector<FirstFault> faults(1);
  RunStripes(
      pass,
      [&](int x0, int count, std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace) {
        const BlockCoordinates at{columnCoordinates.data() + x0, rows.data()};
        EvaluateStillBlock(scene, x0, count, height, samples, pass.stride(), undecided, at);
        if (scene.rain) {
          AddRain(scene, x0, count, height, samples + x0, pass.stride(), undecided, rainy, workspace,
                  SampledPixels{columns.data(), rows.data()});
        }
      },
      faults, progress);
  if (!FinishPass(pass, faults, progress)) return std::nullopt;
  const std::int64_t fault = faults[0].position();
  return SampledFault{columns[static_cast<std::size_t>(fault / height)], rows[static_cast<std::size_t>(fault % height)],
                      faults[0].fault()};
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
  const Pass<Sample> pass{settings, peak, scenes.data(), frames, samples, width, height};
  std::vector<FirstFault> faults(static_cast<std::size_t>(frames));
  RunStripes(
      pass,
      [&](int x0, int columns, std::uint64_t* undecided, std::uint64_t* rainy, RainWorkspace& workspace) {
        EvaluateLoopBlock(scenes.data(), frames, x0, columns, height, samples, pass.stride(), undecided);
        // The drops of each frame after the waves of all of them.
        for (int f = 0; f < frames; ++f) {
          const Scene& scene = scenes[static_cast<std::size_t>(f)];
          if (!scene.rain) continue;
          const std::size_t rowsBefore = static_cast<std::size_t>(f) * static_cast<std::size_t>(height);
          AddRain(scene, x0, columns, height, samples[f] + x0, pass.stride(), undecided + rowsBefore,
                  rainy + rowsBefore, workspace);
        }
      },
      faults, progress);
  if (const auto frame = FinishPass(pass, faults, progress))
    throw LoopFrameFault(*frame, faults[static_cast<std::size_t>(*frame)].fault());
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
