// The yardstick for the renderer's speed: the four-wave scene at 2048 rendered by numpy, vectorized in
// float64 (bench/numpy_four_waves.py), timed in the same run as BM_Render_FourWaves2048 so the two compare
// on the same machine under the same load. Skipped where Debian's python3 with numpy is missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"

namespace {

void BM_NumpyFloat64_FourWaves2048(benchmark::State& state) {
  const std::string command = "/usr/bin/python3 " RIPPLESMITH_BENCH_DIR "/numpy_four_waves.py 2048 2>/dev/null";
  for (auto _ : state) {
    double seconds = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
      pclose(pipe);
    }
    if (seconds <= 0) {
      state.SkipWithError("python3 with numpy is not available");
      return;
    }
    state.SetIterationTime(seconds);
    // The renderer on the same scene, right after, best of ten: the ratio is the speed-up over numpy.
    heightfield::DiscardingLog log;
    heightfield::GrayPicture picture;
    double best = 1e300;
    for (int i = 0; i < 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      heightfield::Render(ripplesmith::bench::FourWaves(2048), picture, log, ".");
      benchmark::DoNotOptimize(picture.data());
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["render_ms"] = best * 1e3;
    state.counters["speedup_over_numpy"] = seconds / best;
  }
}
BENCHMARK(BM_NumpyFloat64_FourWaves2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
