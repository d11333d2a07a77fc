// Time per render of the fast renderer (Render) on the benchmark scenes, the pixels it sets per second,
// and at 512 its speed-up over the reference renderer (RenderReference) timed in the same run; at 2048 also
// the 16-bit, float and double height renders beside the gray one, and all four kinds taken in turn within
// each iteration (BM_AllKinds_FourWaves2048), so that the shared machine's load falls on them alike: its
// counters give each kind's best time and its ratio to the gray render's, and how many pixels the double
// result left to the middle tier and to the reference.
// Render spreads over all cores: times are wall-clock times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/fast_render.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/render_progress.h"
#include "heightfield/render_reference.h"
#include "heightfield/view_render.h"

namespace {

using RenderFunction = void (*)(const heightfield::WaveSettings&, heightfield::GrayPicture&,
                                heightfield::SettingsLog&, std::string_view);

double SecondsPerRender(RenderFunction render, const heightfield::WaveSettings& settings, int repeats) {
  heightfield::GrayPicture picture;
  heightfield::DiscardingLog log;
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    render(settings, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Times Render on `settings`; with `referenceRepeats` > 0 also the reference, best of that many runs, and
// reports the ratio of the two.
void RenderScene(benchmark::State& state, const heightfield::WaveSettings& settings, int referenceRepeats) {
  const double referenceSeconds =
      referenceRepeats > 0 ? SecondsPerRender(&heightfield::RenderReference, settings, referenceRepeats) : 0;

  heightfield::GrayPicture picture;
  heightfield::DiscardingLog log;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    heightfield::Render(settings, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  const double fastSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                             static_cast<double>(state.iterations());

  const auto pixels = static_cast<double>(picture.size());
  state.counters["pixels"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (referenceRepeats > 0) {
    state.counters["reference_ms"] = referenceSeconds * 1e3;
    state.counters["speedup"] = referenceSeconds / fastSeconds;
  }
}

// The reference takes about 1.5 s here: two runs, the faster counted.
void BM_Render_StoredDefaults512(benchmark::State& state) {
  RenderScene(state, ripplesmith::bench::StoredDefaults(512), 2);
}
BENCHMARK(BM_Render_StoredDefaults512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Render_FourWaves2048(benchmark::State& state) {
  RenderScene(state, ripplesmith::bench::FourWaves(2048), 0);
}
BENCHMARK(BM_Render_FourWaves2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The finer samples of the same scene, timed in the same run as the gray picture above.
template <class Sample, class RenderCall>
void RenderHeights(benchmark::State& state, RenderCall render) {
  const heightfield::WaveSettings settings = ripplesmith::bench::FourWaves(2048);
  heightfield::HeightMap<Sample> map;
  heightfield::DiscardingLog log;
  for (auto _ : state) {
    render(settings, map, log, ".", nullptr);
    benchmark::DoNotOptimize(map.samples.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(map.samples.size()) *
                                                    static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_RenderHeights16_FourWaves2048(benchmark::State& state) {
  RenderHeights<std::uint16_t>(state, &heightfield::RenderHeights16);
}
BENCHMARK(BM_RenderHeights16_FourWaves2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderHeightsFloat_FourWaves2048(benchmark::State& state) {
  RenderHeights<float>(state, &heightfield::RenderHeightsFloat);
}
BENCHMARK(BM_RenderHeightsFloat_FourWaves2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderHeightsDouble_FourWaves2048(benchmark::State& state) {
  RenderHeights<double>(state, &heightfield::RenderHeightsDouble);
}
BENCHMARK(BM_RenderHeightsDouble_FourWaves2048)->Unit(benchmark::kMillisecond)->UseRealTime();

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pixels of one kind the double result leaves to the middle tier and to the reference.
template <class Sample>
void CountTiers(benchmark::State& state, const heightfield::WaveSettings& settings, const char* kind) {
  const heightfield::Extended peak = heightfield::reference::Peak(settings, heightfield::reference::NoFaultChecks{});
  const int side = settings.xTextureSize[0];
  const auto scene = heightfield::fast::PrepareScene(settings, peak, side, side);
  if (!scene) return;
  std::vector<Sample> samples(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  heightfield::RenderProgress progress(nullptr, std::int64_t{side} * side);
  heightfield::fast::PixelTally tally;
  heightfield::fast::RenderPixels(settings, peak, *scene, samples.data(), side, side, progress, &tally);
  state.counters[std::string(kind) + "_middle_px"] = static_cast<double>(tally.middle.load());
  state.counters[std::string(kind) + "_ref_px"] = static_cast<double>(tally.reference.load());
}

void BM_AllKinds_FourWaves2048(benchmark::State& state) {
  const heightfield::WaveSettings settings = ripplesmith::bench::FourWaves(2048);
  heightfield::GrayPicture picture;
  heightfield::HeightMap<std::uint16_t> map16;
  heightfield::HeightMap<float> mapFloat;
  heightfield::HeightMap<double> mapDouble;
  heightfield::DiscardingLog log;
  // The best time of each kind over the iterations: other work on the machine only ever adds time.
  double gray = 1e300, h16 = 1e300, single = 1e300, twice = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    heightfield::Render(settings, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    gray = std::min(gray, Seconds(start));
    start = std::chrono::steady_clock::now();
    heightfield::RenderHeights16(settings, map16, log, ".");
    benchmark::DoNotOptimize(map16.samples.data());
    h16 = std::min(h16, Seconds(start));
    start = std::chrono::steady_clock::now();
    heightfield::RenderHeightsFloat(settings, mapFloat, log, ".");
    benchmark::DoNotOptimize(mapFloat.samples.data());
    single = std::min(single, Seconds(start));
    start = std::chrono::steady_clock::now();
    heightfield::RenderHeightsDouble(settings, mapDouble, log, ".");
    benchmark::DoNotOptimize(mapDouble.samples.data());
    twice = std::min(twice, Seconds(start));
  }
  state.counters["gray_ms"] = gray * 1e3;
  state.counters["h16_ms"] = h16 * 1e3;
  state.counters["float_ms"] = single * 1e3;
  state.counters["double_ms"] = twice * 1e3;
  state.counters["h16_x"] = h16 / gray;
  state.counters["float_x"] = single / gray;
  state.counters["double_x"] = twice / gray;
  CountTiers<std::uint8_t>(state, settings, "gray");
  CountTiers<std::uint16_t>(state, settings, "h16");
  CountTiers<float>(state, settings, "float");
}
BENCHMARK(BM_AllKinds_FourWaves2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// 64 Mpixels: the reference would take about six minutes.
void BM_Render_FourWaves8192(benchmark::State& state) {
  RenderScene(state, ripplesmith::bench::FourWaves(8192), 0);
}
BENCHMARK(BM_Render_FourWaves8192)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A loop of 64 frames of the four-wave scene at 1024, 8-bit, no files: rendered together (RenderFrames,
// the work frames share done once) against the frames one by one, and a tile against the still picture,
// all in the same run. "loop_x" is how many times faster the loop is.
void BM_Loop64_FourWaves1024(benchmark::State& state) {
  heightfield::WaveSettings settings = ripplesmith::bench::FourWaves(1024);
  settings.xFrames = 64;
  settings.xCycles = {1, -2, 3, 1};
  heightfield::WaveSettings tiled = settings;
  tiled.xTile = true;
  heightfield::GrayPicture picture;
  heightfield::DiscardingLog log;
  std::vector<heightfield::GrayPicture> frames(64);
  double oneByOne = 1e300, together = 1e300, still = 1e300, tile = 1e300;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    heightfield::RenderFrames(settings, 0, std::span<heightfield::GrayPicture>(frames), log, ".");
    benchmark::DoNotOptimize(frames.front().data());
    together = std::min(together, Seconds(start));
    start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < settings.xFrames; ++frame) {
      heightfield::RenderFrame(settings, frame, picture, log, ".");
      benchmark::DoNotOptimize(picture.data());
    }
    oneByOne = std::min(oneByOne, Seconds(start));
    start = std::chrono::steady_clock::now();
    heightfield::RenderFrame(settings, 0, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    still = std::min(still, Seconds(start));
    start = std::chrono::steady_clock::now();
    heightfield::RenderFrame(tiled, 0, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    tile = std::min(tile, Seconds(start));
  }
  state.counters["frames_one_by_one_ms"] = oneByOne * 1e3;
  state.counters["loop_ms"] = together * 1e3;
  state.counters["loop_x"] = oneByOne / together;
  state.counters["still_frame_ms"] = still * 1e3;
  state.counters["tile_frame_ms"] = tile * 1e3;
  state.counters["tile_x"] = tile / still;
  CountTiers<std::uint8_t>(state, settings, "still");
  CountTiers<std::uint8_t>(state, tiled, "tile");
}
BENCHMARK(BM_Loop64_FourWaves1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The Preview page's render of a 500 x 500 view of the four-wave scene fitted at texture sizes 512, 8192
// and 32768, against a full Draw of 512 x 512, in the same run: a preview should cost no more than that
// Draw whatever the texture's size, and well under one screen frame (16 ms).
void BM_Preview500_FourWaves(benchmark::State& state) {
  heightfield::GrayPicture drawn;
  heightfield::DiscardingLog log;
  double draw512 = 1e300;
  double preview[3] = {1e300, 1e300, 1e300};
  const int sides[3] = {512, 8192, 32768};
  std::vector<std::uint8_t> gray;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    heightfield::Render(ripplesmith::bench::FourWaves(512), drawn, log, ".");
    benchmark::DoNotOptimize(drawn.data());
    draw512 = std::min(draw512, Seconds(start));
    for (int i = 0; i < 3; ++i) {
      const heightfield::WaveSettings settings = ripplesmith::bench::FourWaves(sides[i]);
      const auto coordinates = heightfield::ViewCoordinates(0, sides[i], 500);
      start = std::chrono::steady_clock::now();
      heightfield::RenderView(settings, 0, coordinates, coordinates, gray);
      benchmark::DoNotOptimize(gray.data());
      preview[i] = std::min(preview[i], Seconds(start));
    }
  }
  state.counters["draw512_ms"] = draw512 * 1e3;
  state.counters["preview_512_ms"] = preview[0] * 1e3;
  state.counters["preview_8192_ms"] = preview[1] * 1e3;
  state.counters["preview_32768_ms"] = preview[2] * 1e3;
}
BENCHMARK(BM_Preview500_FourWaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
