// The yardstick for the renderer's speed: the four-wave scene at 2048 rendered by numpy, vectorized in
// float64 (bench/numpy_four_waves.py), timed in the same run as BM_Render_FourWaves2048 so the two compare
// on the same machine under the same load. Skipped where Debian's python3 with numpy is missing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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
  }
}
BENCHMARK(BM_NumpyFloat64_FourWaves2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
