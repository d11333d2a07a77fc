// The ripple map for real-time engines: the map of a 2048 tile with 10,000 drops (the kept set worked out
// and every covered pixel written), at each depth, and the kept set alone of 1,000,000 drops on a 16384
// tile. Both are meant to take well under a second. Each iteration uses a seed of its own, so the kept
// set, which is remembered for the frames of a loop, is worked out afresh every time.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/scenes.h"
#include "heightfield/rain.h"
#include "heightfield/ripple_map.h"

namespace {

template <class Sample>
void BM_RippleMap2048_10000(benchmark::State& state) {
  heightfield::WaveSettings settings = ripplesmith::bench::RainLoop(2048, 10000);
  settings.xRain.overlap = false;
  std::int32_t seed = 1;
  for (auto _ : state) {
    settings.xRain.seed = seed++;
    heightfield::RippleMap<Sample> map;
    heightfield::RenderRippleMap(settings, map);
    benchmark::DoNotOptimize(map.rgba.data());
  }
}
BENCHMARK(BM_RippleMap2048_10000<std::uint8_t>)->Name("BM_RippleMap2048_10000/8bit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RippleMap2048_10000<std::uint16_t>)->Name("BM_RippleMap2048_10000/16bit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RippleMap2048_10000<float>)->Name("BM_RippleMap2048_10000/float")->Unit(benchmark::kMillisecond);

void BM_KeptDrops1M_16384(benchmark::State& state) {
  heightfield::WaveSettings settings = ripplesmith::bench::RainLoop(16384, 1'000'000);
  settings.xRain.overlap = false;
  std::int32_t seed = 1;
  for (auto _ : state) {
    settings.xRain.seed = seed++;
    const auto kept = heightfield::rain::KeptDrops(settings);
    state.counters["kept"] = static_cast<double>(kept.size());
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_KeptDrops1M_16384)->Unit(benchmark::kMillisecond);

}  // namespace
