// Rain: a 64-frame tiling rain loop at 1024 with 300 drops against the same definition in numpy
// (bench/numpy_rain.py, each present drop over its bounding box, each frame quantized whole), and one frame
// of 1000 drops against the four-wave still, each pair timed in the same run. The goals are 50 times
// numpy's pace for the loop and no slower than the four waves for the frame.
//
// The rain pass: each present drop's heights tabled by d² in vectors, added to the pixels of its packet
// band by band of a block, and the samples decided a row at a time in vectors; what it cannot decide goes
// to the reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"

namespace {

template <class Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each side's best of three loops (numpy's too): on a shared machine a single run may catch a neighbour's
// burst. The first loop is also given alone ("first_loop_ms"): it pays for the frames' memory coming fresh
// from the system, which the later loops find kept from the one before.
void BM_RainLoop64_1024_300_AgainstNumpy(benchmark::State& state) {
  const std::string command = "/usr/bin/python3 " RIPPLESMITH_BENCH_DIR "/numpy_rain.py 1024 300 64 3 2>/dev/null";
  for (auto _ : state) {
    double numpy = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%lf", &numpy) != 1) numpy = 0;
      pclose(pipe);
    }
    if (numpy <= 0) {
      state.SkipWithError("python3 with numpy is not available");
      return;
    }
    const heightfield::WaveSettings settings = ripplesmith::bench::RainLoop(1024, 300);
    heightfield::DiscardingLog log;
    double loop = 1e300;
    double first = 0;
    for (int i = 0; i < 3; ++i) {
      // Fresh frames each time, as a caller with no pictures of its own would have.
      std::vector<heightfield::GrayPicture> frames(64);
      const double seconds = Seconds([&] {
        heightfield::RenderFrames(settings, 0, std::span<heightfield::GrayPicture>(frames), log, ".");
      });
      if (i == 0) first = seconds;
      loop = std::min(loop, seconds);
      benchmark::DoNotOptimize(frames.back().data());
    }
    state.SetIterationTime(loop);
    state.counters["numpy_ms"] = numpy * 1e3;
    state.counters["loop_ms"] = loop * 1e3;
    state.counters["first_loop_ms"] = first * 1e3;
    state.counters["speedup_over_numpy"] = numpy / loop;
  }
}
BENCHMARK(BM_RainLoop64_1024_300_AgainstNumpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The best of five of each, alternated.
void BM_RainFrame1024_1000_AgainstFourWaves(benchmark::State& state) {
  for (auto _ : state) {
    heightfield::DiscardingLog log;
    heightfield::GrayPicture picture;
    const heightfield::WaveSettings rain = ripplesmith::bench::RainLoop(1024, 1000);
    double waves = 1e300;
    double drops = 1e300;
    for (int i = 0; i < 5; ++i) {
      const heightfield::WaveSettings fourWaves = ripplesmith::bench::FourWaves(1024);
      waves = std::min(waves, Seconds([&] { heightfield::Render(fourWaves, picture, log, "."); }));
      drops = std::min(drops, Seconds([&] { heightfield::RenderFrame(rain, 0, picture, log, "."); }));
    }
    benchmark::DoNotOptimize(picture.data());
    state.SetIterationTime(drops);
    state.counters["four_waves_ms"] = waves * 1e3;
    state.counters["rain_frame_ms"] = drops * 1e3;
    state.counters["rain_x"] = drops / waves;
  }
}
BENCHMARK(BM_RainFrame1024_1000_AgainstFourWaves)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
