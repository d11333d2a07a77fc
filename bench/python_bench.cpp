// The Python module against the C++ API: the four-wave scene at 2048 rendered through ripplesmith.render
// and through heightfield::Render into a new picture (the module returns a new array each time), taken in
// turn within each iteration so that the shared machine's load falls on both alike; the counters give each
// one's best time and their ratio (the goal: within 5 %), and the C++ render repainting one picture in
// place, which spares the new memory's page faults.
// Then the peak memory of a 16384 render through the module, in a Python process of its own, beside the
// array's size (the goal: at most the array plus 100 MB).
// The interpreter is embedded, so both renders run in this one process on the same libraries.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"

namespace py = pybind11;

namespace {

// bench::FourWaves as a script writes it: the same texts read to the same extended values.
constexpr const char* kFourWavesScript = R"(
import ripplesmith
def four_waves(size):
    s = ripplesmith.Settings(decimal_separator=".")
    waves = [(100, 200, "37.5", "0.8", True), (400, 50, "12", "0.3", False),
             (-30, 700, "80", "1.2", True), (256, 256, "5.5", "0.15", False)]
    for n, (x, y, wavelength, amplitude, polarity) in enumerate(waves, 1):
        s[f"wave{n}.center_x"], s[f"wave{n}.center_y"] = x, y
        s[f"wave{n}.wavelength"], s[f"wave{n}.amplitude"] = wavelength, amplitude
        s[f"wave{n}.polarity"] = polarity
    s["size"], s["gain"], s["normalize"] = size, "0.9", True
    return s
)";

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ModuleAgainstCpp_FourWaves2048(benchmark::State& state) {
  py::dict scope;
  py::exec(kFourWavesScript, scope);
  const py::object render = py::module_::import("ripplesmith").attr("render");
  const py::object settings = scope["four_waves"](2048);
  const heightfield::WaveSettings cppSettings = ripplesmith::bench::FourWaves(2048);
  heightfield::GrayPicture picture;
  heightfield::DiscardingLog log;

  // The same work, or the comparison means nothing.
  heightfield::Render(cppSettings, picture, log, ".");
  const auto first = render(settings).cast<py::array_t<std::uint8_t>>();
  if (static_cast<std::size_t>(first.size()) != picture.size() ||
      std::memcmp(first.data(), picture.data(), picture.size()) != 0) {
    state.SkipWithError("the module and the C++ API rendered different pictures");
    return;
  }

  double bestCpp = 1e300;
  double bestRepainted = 1e300;
  double bestModule = 1e300;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      // A new picture each time, as the module makes a new array each time.
      auto start = std::chrono::steady_clock::now();
      {
        heightfield::GrayPicture fresh;
        heightfield::Render(cppSettings, fresh, log, ".");
        benchmark::DoNotOptimize(fresh.data());
      }
      bestCpp = std::min(bestCpp, Seconds(start));

      start = std::chrono::steady_clock::now();
      { const py::object array = render(settings); }
      bestModule = std::min(bestModule, Seconds(start));

      // The same picture repainted in place: what a C++ caller that keeps its picture saves on top.
      start = std::chrono::steady_clock::now();
      heightfield::Render(cppSettings, picture, log, ".");
      benchmark::DoNotOptimize(picture.data());
      bestRepainted = std::min(bestRepainted, Seconds(start));
    }
    state.SetIterationTime(bestModule);
  }
  state.counters["cpp_ms"] = bestCpp * 1e3;
  state.counters["cpp_repainted_ms"] = bestRepainted * 1e3;
  state.counters["module_ms"] = bestModule * 1e3;
  state.counters["module_over_cpp"] = bestModule / bestCpp;
}
BENCHMARK(BM_ModuleAgainstCpp_FourWaves2048)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A process of its own, so that nothing else this program did counts in its peak.
constexpr const char* kPeakMemoryScript = R"(
import resource, ripplesmith
s = ripplesmith.Settings(decimal_separator=".")
s["size"] = "16384"
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
a = ripplesmith.render(s)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(a.nbytes / 2**20, (after - before) / 1024)
)";

void BM_ModulePeakMemory_16384(benchmark::State& state) {
  const std::string command = std::string("PYTHONPATH=" RIPPLESMITH_PYTHON_MODULE_DIR " /usr/bin/python3 -c '") +
                              kPeakMemoryScript + "'";
  for (auto _ : state) {
    double arrayMb = 0;
    double growthMb = 0;
    const auto start = std::chrono::steady_clock::now();
    if (FILE* pipe = popen(command.c_str(), "r")) {
      if (std::fscanf(pipe, "%lf %lf", &arrayMb, &growthMb) != 2) arrayMb = 0;
      pclose(pipe);
    }
    if (arrayMb <= 0) {
      state.SkipWithError("the module could not be run by /usr/bin/python3");
      return;
    }
    state.SetIterationTime(Seconds(start));
    state.counters["array_MB"] = arrayMb;
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["beyond_array_MB"] = growthMb - arrayMb;
  }
}
BENCHMARK(BM_ModulePeakMemory_16384)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const py::scoped_interpreter python;
  py::module_::import("sys").attr("path").attr("insert")(0, RIPPLESMITH_PYTHON_MODULE_DIR);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
