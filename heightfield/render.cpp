#include "heightfield/render.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "heightfield/fast_render.h"
#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/reference_stripes.h"
#include "heightfield/render_progress.h"
#include "heightfield/render_reference.h"
#include "numbers/float_text.h"
#include "numbers/floating_point_faults.h"
#include "work/resource_error.h"
#include "work/thread_count.h"

namespace heightfield {
namespace {

using reference::kBackgroundGray;

void RequireFourWaves(const WaveSettings& settings) {
  const auto n = static_cast<std::size_t>(kWaveCount);
  if (settings.Xo.size() < n || settings.Yo.size() < n || settings.xWaveLength.size() < n ||
      settings.xAmplitude.size() < n || settings.xPolarity.size() < n || settings.xCycles.size() < n) {
    throw std::logic_error("Render needs the wave arrays sized to four waves (WaveSettings::SizeWaveArrays)");
  }
}

// Rain outside its allowed ranges could fault, or index beyond its limits, where the ranges promise it
// cannot: ReadSettings refuses such settings, and settings made otherwise must keep to them too.
void RequireRainInRange(const WaveSettings& settings) {
  if (!rain::RainAllowed(settings))
    throw std::invalid_argument("the rain settings are outside their allowed ranges (ReadSettings lists them)");
}

void RequireFrameOfLoop(const WaveSettings& settings, int frame) {
  if (frame < 0 || frame >= std::max(1, settings.xFrames))
    throw std::invalid_argument("frame " + std::to_string(frame) + " is not a frame of a loop of " +
                                std::to_string(settings.xFrames));
}

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

void RefuseOversize(int width, int height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    throw work::ResourceError("Texture size " + SizeText(width, height) + " is too large: at most " +
                        std::to_string(kMaxPictureSide) + " pixels a side");
  }
}

// A picture or map of the same size is repainted in place: nothing can fail, and a large one is not handed
// back to the system only to be asked for again, page by page. A new one is made aside and moved in only
// once it exists, so a refused or failed size leaves the caller's as it was.
void SizeToBackground(GrayPicture& picture, int width, int height) {
  // A picture moved from keeps its sides but no pixels: it is made anew.
  if (picture.width() == width && picture.height() == height &&
      picture.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    picture.Fill(kBackgroundGray);
    return;
  }
  RefuseOversize(width, height);
  try {
    picture = GrayPicture(width, height, kBackgroundGray);
  } catch (const std::bad_alloc&) {
    throw work::ResourceError("Not enough memory for a picture of " + SizeText(width, height) + " pixels");
  }
}

template <class Sample>
void SizeToBackground(HeightMap<Sample>& map, int width, int height) {
  const Sample background = reference::BackgroundSample<Sample>();
  if (map.width == width && map.height == height &&
      map.samples.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    std::fill(map.samples.begin(), map.samples.end(), background);
    return;
  }
  RefuseOversize(width, height);
  try {
    HeightMap<Sample> fresh{width, height,
                            PictureSamples<Sample>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                                   background)};
    map = std::move(fresh);
  } catch (const std::bad_alloc&) {
    throw work::ResourceError("Not enough memory for a height map of " + SizeText(width, height) + " pixels");
  }
}

// `count` samples of `value`, written a piece at a time with `observer` asked between pieces.
template <class Sample>
PictureSamples<Sample> FilledInPieces(std::size_t count, Sample value, const work::ProgressObserver* observer) {
  // 32 MiB: at the slowest first touch measured here (about 2 ms a megabyte) a stop waits 64 ms at most.
  constexpr std::size_t kPiece = (std::size_t{32} << 20) / sizeof(Sample);
  PictureSamples<Sample> samples;
  samples.reserve(count);  // one block: the pieces below never move it
  while (samples.size() < count) {
    if (observer && observer->CancelRequested()) throw work::Cancelled();
    samples.resize(std::min(count, samples.size() + kPiece), value);
  }
  return samples;
}

template <class Target>
void MakeRoomFor(const WaveSettings& settings, Target& target, const work::ProgressObserver* observer) {
  const int width = std::max(0, settings.xTextureSize[0]), height = std::max(0, settings.xTextureSize[1]);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if constexpr (std::is_same_v<Target, GrayPicture>) {
    if (target.width() == width && target.height() == height && target.size() == count) return;
  } else {
    if (target.width == width && target.height == height && target.samples.size() == count) return;
  }
  RefuseOversize(width, height);
  try {
    if constexpr (std::is_same_v<Target, GrayPicture>) {
      GrayPicture fresh(width, height, FilledInPieces(count, kBackgroundGray, observer));
      target = std::move(fresh);
    } else {
      using Sample = typename decltype(target.samples)::value_type;
      Target fresh{width, height, FilledInPieces(count, reference::BackgroundSample<Sample>(), observer)};
      target = std::move(fresh);
    }
  } catch (const work::Cancelled&) {
    target = Target();
    throw;
  } catch (const std::bad_alloc&) {
    throw work::ResourceError("Not enough memory for a picture of " + SizeText(width, height) + " pixels");
  }
}

// The samples a render sets, row by row from the top left.
template <class Sample>
struct SampleGrid {
  Sample* data;
  int width;
  int height;

  Sample& at(int x, int y) const {
    return data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  std::int64_t size() const { return std::int64_t{width} * height; }
};

SampleGrid<std::uint8_t> GridOf(GrayPicture& picture) { return {picture.data(), picture.width(), picture.height()}; }

template <class Sample>
SampleGrid<Sample> GridOf(HeightMap<Sample>& map) {
  return {map.samples.data(), map.width, map.height};
}

// Steps shared by every renderer: the picture or map sized and at the background, then the peak, logged.
// Returns the peak.
template <class Target>
Extended Prepare(const WaveSettings& settings, int frame, Target& target, SettingsLog& log,
                 std::string_view decimalSeparator) {
  RequireFourWaves(settings);
  RequireRainInRange(settings);
  RequireFrameOfLoop(settings, frame);
  SizeToBackground(target, std::max(0, settings.xTextureSize[0]), std::max(0, settings.xTextureSize[1]));
  return LogPeak(settings, log, decimalSeparator);
}

// The drops of frame `frame`, when the settings have rain.
std::optional<rain::RainFrame> RainOf(const WaveSettings& settings, int frame) {
  if (settings.xRain.drops <= 0) return std::nullopt;
  return rain::RainFrame(settings, frame);
}

template <class Sample>
void ReferenceSamples(const WaveSettings& settings, Extended peak, int frame, SampleGrid<Sample> grid,
                      RenderProgress& progress) {
  const std::optional<rain::RainFrame> drops = RainOf(settings, frame);
  const rain::RainFrame* rain = drops ? &*drops : nullptr;
  for (int x = 0; x < grid.width; ++x) {
    if (progress.Cancelled()) {
      std::fill(grid.data, grid.data + grid.size(), reference::BackgroundSample<Sample>());
      throw RenderCancelled();
    }
    for (int y = 0; y < grid.height; ++y) {
      // Flags cleared before each pixel: those of the log's formatting, or of rounding the last sample to
      // float or double (the conversion's, not a pixel's), belong to no pixel.
      reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                            return reference::ScaledHeight(settings, rain, peak, x, y, frame, check);
                          }),
                          grid.at(x, y));
    }
    progress.Add(grid.height);
  }
}

// ReferenceSamples on all cores, for the scenes the fast path leaves to the plain evaluation: the same
// samples, the same first fault, the same cancel.
template <class Sample>
void ReferenceSamplesOnCores(const WaveSettings& settings, Extended peak, int frame, SampleGrid<Sample> grid,
                             RenderProgress& progress) {
  const std::optional<rain::RainFrame> drops = RainOf(settings, frame);
  const rain::RainFrame* rain = drops ? &*drops : nullptr;
  const auto fault = EvaluateInStripes(grid.width, grid.height, progress, [&](int x, int y) {
    reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                          return reference::ScaledHeight(settings, rain, peak, x, y, frame, check);
                        }),
                        grid.at(x, y));
  });
  const Sample background = reference::BackgroundSample<Sample>();
  if (progress.WasCancelled()) {
    std::fill(grid.data, grid.data + grid.size(), background);
    throw RenderCancelled();
  }
  if (!fault) return;
  // Stripes right of the fault may have set pixels the single thread would never have reached.
  for (int x = fault->column; x < grid.width; ++x) {
    for (int y = x == fault->column ? fault->row : 0; y < grid.height; ++y) grid.at(x, y) = background;
  }
  throw numbers::FloatingPointError(fault->fault);
}

template <class Target>
void RenderPlain(const WaveSettings& settings, Target& target, SettingsLog& log, std::string_view decimalSeparator,
                 int frame) {
  const Extended peak = Prepare(settings, frame, target, log, decimalSeparator);
  const auto grid = GridOf(target);
  RenderProgress progress(nullptr, grid.size());
  ReferenceSamples(settings, peak, frame, grid, progress);
}

template <class Target>
void RenderFast(const WaveSettings& settings, Target& target, SettingsLog& log, std::string_view decimalSeparator,
                const RenderObserver* observer, int frame) {
  const Extended peak = Prepare(settings, frame, target, log, decimalSeparator);
  const auto grid = GridOf(target);
  RenderProgress progress(observer, grid.size());
  const std::optional<rain::RainFrame> drops = RainOf(settings, frame);
  if (const auto scene =
          fast::PrepareScene(settings, peak, grid.width, grid.height, frame, false, drops ? &*drops : nullptr)) {
    fast::RenderPixels(settings, peak, *scene, grid.data, grid.width, grid.height, progress);
  } else {
    ReferenceSamplesOnCores(settings, peak, frame, grid, progress);
  }
}

// SizeToBackground for many frames, shared out over the cores: the frames of a loop are many pictures, and
// filling them (with the system's first touch of their pages) on one core alone held up a 64-frame rain
// loop at 1024 by a tenth. The first failure is rethrown once every thread has stopped.
template <class Target>
void SizeFramesToBackground(std::span<Target> targets, int width, int height) {
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto fill = [&] {
    for (std::size_t i = next.fetch_add(1); i < targets.size(); i = next.fetch_add(1)) {
      try {
        SizeToBackground(targets[i], width, height);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next.store(targets.size());
        return;
      }
    }
  };
  {
    // Small frames are filled on this thread alone: a thread costs more than it would save.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * targets.size();
    const std::size_t cores = pixels < (std::size_t{1} << 22) ? 1 : static_cast<std::size_t>(work::CoreCount());
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(cores, targets.size()); ++t) {
      try {
        helpers.emplace_back(fill);
      } catch (const std::system_error&) {
        break;  // fewer threads only cost time
      }
    }
    fill();
  }  // the helpers join here
  if (failure) std::rethrow_exception(failure);
}

template <class Target>
void RenderFramesOf(const WaveSettings& settings, int first, std::span<Target> targets, SettingsLog& log,
                    std::string_view decimalSeparator, const RenderObserver* observer) {
  if (targets.empty()) return;
  const int count = static_cast<int>(targets.size());
  RequireFrameOfLoop(settings, first + count - 1);
  Extended peak = 0;
  try {
    peak = Prepare(settings, first, targets[0], log, decimalSeparator);
  } catch (const numbers::FloatingPointError& error) {
    throw FrameFault(first, error.fault());
  }
  const int width = std::max(0, settings.xTextureSize[0]);
  const int height = std::max(0, settings.xTextureSize[1]);
  SizeFramesToBackground(targets.subspan(1), width, height);
  using Sample = std::remove_reference_t<decltype(*GridOf(targets[0]).data)>;
  std::vector<Sample*> data;
  for (Target& target : targets) data.push_back(GridOf(target).data);
  RenderProgress progress(observer, std::int64_t{width} * height * count);

  // Chunks of the loop kernel's frames at a time, with their drops: a loop's drops are built one chunk at a
  // time, never every frame's at once.
  for (int start = 0; start < count; start += fast::kMaxLoopFrames) {
    const int size = std::min(fast::kMaxLoopFrames, count - start);
    std::deque<rain::RainFrame> drops;
    std::vector<fast::Scene> chunk;
    for (int i = start; i < start + size; ++i) {
      const rain::RainFrame* rain = nullptr;
      if (settings.xRain.drops > 0) rain = &drops.emplace_back(settings, first + i);
      auto scene = fast::PrepareScene(settings, peak, width, height, first + i, true, rain);
      if (!scene) break;
      chunk.push_back(std::move(*scene));
    }
    if (static_cast<int>(chunk.size()) < size) {
      // Outside the fast path's ranges (the same for every frame): each frame the plain way, in order.
      for (int i = start; i < count; ++i) {
        try {
          ReferenceSamplesOnCores(settings, peak, first + i, GridOf(targets[static_cast<std::size_t>(i)]), progress);
        } catch (const numbers::FloatingPointError& error) {
          throw FrameFault(first + i, error.fault());
        }
      }
      return;
    }
    try {
      fast::RenderLoopPixels(settings, peak, chunk, data.data() + start, width, height, progress);
    } catch (const fast::LoopFrameFault& fault) {
      throw FrameFault(first + start + fault.index(), fault.fault());
    } catch (const RenderCancelled&) {
      for (Target& target : targets) SizeToBackground(target, width, height);
      throw;
    }
  }
}

}  // namespace

void MakeRoom(const WaveSettings& settings, GrayPicture& target, const work::ProgressObserver* observer) {
  MakeRoomFor(settings, target, observer);
}
void MakeRoom(const WaveSettings& settings, HeightMap<std::uint16_t>& target, const work::ProgressObserver* observer) {
  MakeRoomFor(settings, target, observer);
}
void MakeRoom(const WaveSettings& settings, HeightMap<float>& target, const work::ProgressObserver* observer) {
  MakeRoomFor(settings, target, observer);
}
void MakeRoom(const WaveSettings& settings, HeightMap<double>& target, const work::ProgressObserver* observer) {
  MakeRoomFor(settings, target, observer);
}

void RenderReference(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
                     std::string_view decimalSeparator) {
  RenderPlain(settings, picture, log, decimalSeparator, 0);
}

void RenderHeights16Reference(const WaveSettings& settings, HeightMap<std::uint16_t>& map, SettingsLog& log,
                              std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, 0);
}

void RenderHeightsFloatReference(const WaveSettings& settings, HeightMap<float>& map, SettingsLog& log,
                                 std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, 0);
}

void RenderHeightsDoubleReference(const WaveSettings& settings, HeightMap<double>& map, SettingsLog& log,
                                  std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, 0);
}

Extended LogPeak(const WaveSettings& settings, SettingsLog& log, std::string_view decimalSeparator) {
  const Extended peak = reference::FirstFaultChecked([&](auto check) { return reference::Peak(settings, check); });
  log.AppendLine("Peak  : " + numbers::FormatGeneral(peak, decimalSeparator));
  return peak;
}

void Render(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log, std::string_view decimalSeparator,
            const RenderObserver* observer) {
  RenderFast(settings, picture, log, decimalSeparator, observer, 0);
}

void RenderHeights16(const WaveSettings& settings, HeightMap<std::uint16_t>& map, SettingsLog& log,
                     std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, 0);
}

void RenderHeightsFloat(const WaveSettings& settings, HeightMap<float>& map, SettingsLog& log,
                        std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, 0);
}

void RenderHeightsDouble(const WaveSettings& settings, HeightMap<double>& map, SettingsLog& log,
                         std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, 0);
}

void RenderFrame(const WaveSettings& settings, int frame, GrayPicture& picture, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, picture, log, decimalSeparator, observer, frame);
}

void RenderFrame(const WaveSettings& settings, int frame, HeightMap<std::uint16_t>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, frame);
}

void RenderFrame(const WaveSettings& settings, int frame, HeightMap<float>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, frame);
}

void RenderFrame(const WaveSettings& settings, int frame, HeightMap<double>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFast(settings, map, log, decimalSeparator, observer, frame);
}

void RenderFrameReference(const WaveSettings& settings, int frame, GrayPicture& picture, SettingsLog& log,
                          std::string_view decimalSeparator) {
  RenderPlain(settings, picture, log, decimalSeparator, frame);
}

void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<std::uint16_t>& map, SettingsLog& log,
                          std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, frame);
}

void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<float>& map, SettingsLog& log,
                          std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, frame);
}

void RenderFrameReference(const WaveSettings& settings, int frame, HeightMap<double>& map, SettingsLog& log,
                          std::string_view decimalSeparator) {
  RenderPlain(settings, map, log, decimalSeparator, frame);
}

void RenderFrames(const WaveSettings& settings, int first, std::span<GrayPicture> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFramesOf(settings, first, targets, log, decimalSeparator, observer);
}

void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<std::uint16_t>> targets,
                  SettingsLog& log, std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFramesOf(settings, first, targets, log, decimalSeparator, observer);
}

void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<float>> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFramesOf(settings, first, targets, log, decimalSeparator, observer);
}

void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<double>> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer) {
  RenderFramesOf(settings, first, targets, log, decimalSeparator, observer);
}

}  // namespace heightfield
