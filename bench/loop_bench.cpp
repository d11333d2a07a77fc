// A loop's files as a user makes them: `ripplesmith-render` run as a whole process for every loop output
// (8-bit sequences as PNG and TIFF, a flipbook, an animated PNG and GIF; 16-bit PNG, TIFF and RAW
// sequences; float TIFF and OpenEXR sequences; a normal-map sequence), on the rain loop (1024, tile, 64
// frames, 300 drops) and the four-wave loop (1024, 64 frames), against, in the same run:
//   - the loop's render alone at that depth (heightfield::RenderFrames, batches of 32, the best of three);
//     the goals: the whole command at most 4 times that for 8-bit gray outputs, 6 times for the rest;
//   - the same loop computed with numpy and written with Pillow in the same kind of file, as a whole process
//     (bench/numpy_pillow_loop.py; Pillow writes no OpenEXR, so float TIFFs stand for it, and its 8-bit
//     and 16-bit PNGs for the TIFF and RAW sequences); the goal: at least 20 times faster;
//   - with RIPPLESMITH_BASELINE_RENDER set to another build's ripplesmith-render, that binary's whole
//     command, run alternately with this one.
// Whole commands are the median of RIPPLESMITH_LOOP_BENCH_RUNS runs (5 unless set), their spread given too;
// numpy + Pillow runs once (it is the slow side by far). Peak memory is the process's resident peak.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render.h"

namespace {

struct Run {
  double seconds = 0;
  double peakMb = 0;
  bool ok = false;
};

// Runs `argv` in `folder` with its output thrown away; its wall time and peak resident memory.
Run RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::filesystem::remove_all(folder);
  return run;
}

struct Spread {
  double median = 0, least = 0, most = 0, peakMb = 0;
};

Spread SpreadOf(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Spread spread{runs[runs.size() / 2].seconds, runs.front().seconds, runs.back().seconds, 0};
  for (const Run& run : runs) spread.peakMb = std::max(spread.peakMb, run.peakMb);
  return spread;
}

int Runs() {
  const char* text = std::getenv("RIPPLESMITH_LOOP_BENCH_RUNS");
  const int runs = text ? std::atoi(text) : 0;
  return runs > 0 ? runs : 5;
}

enum class Depth { Bits8, Bits16, Float, Normals };

struct Scene {
  const char* name;       // numpy_pillow_loop.py's
  heightfield::WaveSettings settings;
  std::vector<std::string> arguments;
};

Scene Rain() {
  return {"rain", ripplesmith::bench::RainLoop(1024, 300),
          {"--set", "size=1024", "--set", "tile=true", "--set", "frames=64", "--set", "wave1.amplitude=0", "--set",
           "rain.drops=300"}};
}

// bench::FourWaves(1024), looping in 64 frames with cycles 1, −2, 3, 1.
Scene FourWaves() {
  heightfield::WaveSettings settings = ripplesmith::bench::FourWaves(1024);
  settings.xFrames = 64;
  settings.xCycles = {1, -2, 3, 1};
  std::vector<std::string> arguments = {"--set", "size=1024", "--set", "frames=64", "--set", "gain=0.9",
                                        "--set", "normalize=true"};
  const char* waves[4][6] = {{"100", "200", "37.5", "0.8", "true", "1"},
                             {"400", "50", "12", "0.3", "false", "-2"},
                             {"-30", "700", "80", "1.2", "true", "3"},
                             {"256", "256", "5.5", "0.15", "false", "1"}};
  const char* keys[6] = {"center_x", "center_y", "wavelength", "amplitude", "polarity", "cycles"};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 6; ++k) {
      arguments.push_back("--set");
      arguments.push_back("wave" + std::to_string(w + 1) + "." + keys[k] + "=" + waves[w][k]);
    }
  return {"waves", settings, arguments};
}

template <class Target>
double RenderAlone(const heightfield::WaveSettings& settings) {
  heightfield::DiscardingLog log;
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    std::vector<Target> frames(static_cast<std::size_t>(settings.xFrames));
    const auto start = std::chrono::steady_clock::now();
    for (int first = 0; first < settings.xFrames; first += 32) {
      const int count = std::min(32, settings.xFrames - first);
      heightfield::RenderFrames(settings, first, std::span<Target>(frames.data() + first, static_cast<std::size_t>(count)),
                                log, ".");
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(frames.back());
  }
  return best;
}

double RenderAlone(const heightfield::WaveSettings& settings, Depth depth) {
  switch (depth) {
    case Depth::Bits8: return RenderAlone<heightfield::GrayPicture>(settings);
    case Depth::Bits16: return RenderAlone<heightfield::HeightMap<std::uint16_t>>(settings);
    case Depth::Float: return RenderAlone<heightfield::HeightMap<float>>(settings);
    case Depth::Normals: return RenderAlone<heightfield::HeightMap<double>>(settings);
  }
  return 0;
}

struct Output {
  const char* name;
  Depth depth;
  std::vector<std::string> arguments;
  const char* numpyPillow;  // numpy_pillow_loop.py's OUTPUT
};

const std::vector<Output>& Outputs() {
  static const std::vector<Output> outputs = {
      {"png8", Depth::Bits8, {"-o", "f_####.png"}, "png8"},
      {"tif8", Depth::Bits8, {"-o", "f_####.tif"}, "png8"},
      {"flipbook8", Depth::Bits8, {"--flipbook", "-o", "sheet.png"}, "flipbook"},
      {"apng8", Depth::Bits8, {"-o", "loop.png"}, "apng"},
      {"gif8", Depth::Bits8, {"-o", "loop.gif"}, "gif"},
      {"png16", Depth::Bits16, {"--depth", "16", "-o", "f_####.png"}, "png16"},
      {"tif16", Depth::Bits16, {"--depth", "16", "-o", "f_####.tif"}, "png16"},
      {"r16", Depth::Bits16, {"--depth", "16", "-o", "f_####.r16"}, "png16"},
      {"tiffloat", Depth::Float, {"--depth", "float", "-o", "f_####.tif"}, "float"},
      {"exr", Depth::Float, {"--depth", "float", "-o", "f_####.exr"}, "float"},
      {"normal", Depth::Normals, {"--normal-map", "opengl", "-o", "n_####.png"}, "normal"},
  };
  return outputs;
}

void LoopOutputs(benchmark::State& state, const Scene& scene) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ripplesmith-loop-bench-" + std::to_string(getpid()));
  const char* baseline = std::getenv("RIPPLESMITH_BASELINE_RENDER");
  double render[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    for (const Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Float, Depth::Normals})
      render[static_cast<int>(depth)] = RenderAlone(scene.settings, depth);
    for (const Output& output : Outputs()) {
      std::vector<std::string> argv = {RIPPLESMITH_RENDER_PATH, "-q"};
      argv.insert(argv.end(), scene.arguments.begin(), scene.arguments.end());
      argv.insert(argv.end(), output.arguments.begin(), output.arguments.end());
      std::vector<std::string> baselineArgv = argv;
      if (baseline) baselineArgv[0] = baseline;
      std::vector<Run> runs, baselineRuns;
      for (int i = 0; i < Runs(); ++i) {
        runs.push_back(RunProcess(argv, folder));
        if (baseline) baselineRuns.push_back(RunProcess(baselineArgv, folder));
      }
      const bool failed = std::any_of(runs.begin(), runs.end(), [](const Run& r) { return !r.ok; });
      const Run numpy = RunProcess({"/usr/bin/python3", RIPPLESMITH_BENCH_DIR "/numpy_pillow_loop.py", scene.name,
                                    output.numpyPillow, "."},
                                   folder);
      if (failed || !numpy.ok) {
        state.SkipWithError(("the " + std::string(output.name) + " command or its numpy + Pillow script failed").c_str());
        return;
      }
      const Spread whole = SpreadOf(runs);
      const double alone = render[static_cast<int>(output.depth)];
      const std::string name = output.name;
      state.counters[name + "_ms"] = whole.median * 1e3;
      state.counters[name + "_least_ms"] = whole.least * 1e3;
      state.counters[name + "_most_ms"] = whole.most * 1e3;
      state.counters[name + "_x_render"] = whole.median / alone;
      state.counters[name + "_numpy_pillow_ms"] = numpy.seconds * 1e3;
      state.counters[name + "_x_faster_than_numpy_pillow"] = numpy.seconds / whole.median;
      state.counters[name + "_peak_MB"] = whole.peakMb;
      if (baseline) {
        const Spread before = SpreadOf(baselineRuns);
        state.counters[name + "_baseline_ms"] = before.median * 1e3;
        state.counters[name + "_baseline_peak_MB"] = before.peakMb;
        state.counters[name + "_x_faster_than_baseline"] = before.median / whole.median;
      }
      std::printf("%-6s %-10s whole %7.1f ms (%.1f to %.1f)  render %6.1f ms  x%.2f  numpy+Pillow %8.1f ms  x%.1f faster  peak %.0f MB",
                  scene.name, output.name, whole.median * 1e3, whole.least * 1e3, whole.most * 1e3, alone * 1e3,
                  whole.median / alone, numpy.seconds * 1e3, numpy.seconds / whole.median, whole.peakMb);
      if (baseline) {
        const Spread before = SpreadOf(baselineRuns);
        std::printf("  baseline %7.1f ms (%.1f to %.1f) peak %.0f MB", before.median * 1e3, before.least * 1e3,
                    before.most * 1e3, before.peakMb);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  const char* depthNames[4] = {"render8_ms", "render16_ms", "renderfloat_ms", "renderdouble_ms"};
  for (int d = 0; d < 4; ++d) state.counters[depthNames[d]] = render[d] * 1e3;
}

void BM_LoopOutputs_Rain1024(benchmark::State& state) { LoopOutputs(state, Rain()); }
BENCHMARK(BM_LoopOutputs_Rain1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LoopOutputs_FourWaves1024(benchmark::State& state) { LoopOutputs(state, FourWaves()); }
BENCHMARK(BM_LoopOutputs_FourWaves1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
