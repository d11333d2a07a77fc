// Time per render of the reference renderer, and the pixels it sets per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"

namespace {

class DiscardLog : public heightfield::SettingsLog {
 public:
  void AppendLine(std::string_view) override {}
};

void RenderScene(benchmark::State& state, const heightfield::WaveSettings& settings) {
  heightfield::GrayPicture picture;
  DiscardLog log;
  for (auto _ : state) {
    heightfield::Render(settings, picture, log, ".");
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  const auto pixels = static_cast<double>(picture.size());
  state.counters["pixels"] =
      benchmark::Counter(pixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Render_StoredDefaults512(benchmark::State& state) {
  RenderScene(state, ripplesmith::bench::StoredDefaults(512));
}
BENCHMARK(BM_Render_StoredDefaults512)->Unit(benchmark::kMillisecond);

// One render takes tens of seconds: a single iteration is measurement enough.
void BM_Render_FourWaves2048(benchmark::State& state) {
  RenderScene(state, ripplesmith::bench::FourWaves(2048));
}
BENCHMARK(BM_Render_FourWaves2048)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
