// Render and write together, for every output a user can ask for at full depth, against the 8-bit gray PNG
// of the same scene's still picture timed in the same run: the 8-bit PNG (still and tile), the 16-bit PNG,
// TIFF and RAW, the float TIFF and the OpenEXR file (each still and tile). Each depth is rendered once an
// iteration, still and tile, and every output of that depth written from it; an output's time is its
// render's plus its write's. The counters give each output's best time over the iterations (other work on
// the machine only ever adds time) and its ratio to the baseline ("_x"), and each render's own time.
//
// The files go to a device that keeps only their length (the writers seek back to finish their headers, so
// it is a random-access device), so no disk is timed. Times are wall-clock times; renderers and writers use
// all cores. The side is 8192, or RIPPLESMITH_EXPORT_BENCH_SIZE when set (to iterate at a smaller size).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <QIODevice>

#include "bench/scenes.h"
#include "files/height_files.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"
#include "picture/exr/exr_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/raw16_encoder.h"
#include "picture/tiff/tiff_encoder.h"

namespace {

// Takes every byte, keeps none, and knows how long the file would be; seeks like a file.
class DiscardingFile : public QIODevice {
 public:
  DiscardingFile() { open(QIODevice::ReadWrite); }
  qint64 size() const override { return size_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    size_ = std::max(size_, pos() + size);
    return size;
  }

 private:
  qint64 size_ = 0;
};

int Side() {
  const char* text = std::getenv("RIPPLESMITH_EXPORT_BENCH_SIZE");
  const int side = text ? std::atoi(text) : 0;
  return side > 0 ? side : 8192;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Sample>
SampleRows<Sample> RowsOf(const heightfield::HeightMap<Sample>& map) {
  return {map.width, map.height, map.samples.data()};
}

constexpr std::string_view kSettingsText = "# Ripplesmith settings\nsize = \"8192\"\n";

// Best times in seconds by name.
class Times {
 public:
  void Add(const std::string& name, double seconds) {
    auto [it, added] = best_.try_emplace(name, seconds);
    if (!added) it->second = std::min(it->second, seconds);
  }
  double operator[](const std::string& name) const { return best_.at(name); }
  const std::map<std::string, double>& all() const { return best_; }

 private:
  std::map<std::string, double> best_;
};

// Times `write` (given a fresh device) and returns the seconds.
double TimeWrite(const std::function<void(QIODevice&)>& write) {
  DiscardingFile device;
  const auto start = std::chrono::steady_clock::now();
  write(device);
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(device.size());
  return seconds;
}

template <class Map>
double TimeRender(const heightfield::WaveSettings& settings, Map& map) {
  heightfield::DiscardingLog log;
  const auto start = std::chrono::steady_clock::now();
  heightfield::RenderFrame(settings, 0, map, log, ".");
  const double seconds = Seconds(start);
  return seconds;
}

void Outputs(benchmark::State& state, heightfield::WaveSettings settings) {
  Times times;
  for (auto _ : state) {
    for (const bool tile : {false, true}) {
      settings.xTile = tile;
      const std::string shape = tile ? "_tile" : "_still";
      {
        heightfield::GrayPicture picture;
        const double render = TimeRender(settings, picture);
        times.Add("render8" + shape, render);
        times.Add("png8" + shape, render + TimeWrite([&](QIODevice& device) {
                                    WritePng(GrayPictureRows(picture), kSettingsText, device);
                                  }));
      }
      {
        heightfield::HeightMap<std::uint16_t> levels;
        const double render = TimeRender(settings, levels);
        times.Add("render16" + shape, render);
        times.Add("png16" + shape, render + TimeWrite([&](QIODevice& device) {
                                     WritePng(Gray16Rows(levels), kSettingsText, device);
                                   }));
        times.Add("tiff16" + shape, render + TimeWrite([&](QIODevice& device) {
                                      WriteGray16Tiff(RowsOf(levels), kSettingsText, device);
                                    }));
        times.Add("raw16" + shape,
                  render + TimeWrite([&](QIODevice& device) { WriteRaw16(RowsOf(levels), device); }));
      }
      {
        heightfield::HeightMap<float> floats;
        const double render = TimeRender(settings, floats);
        times.Add("renderfloat" + shape, render);
        times.Add("tifffloat" + shape, render + TimeWrite([&](QIODevice& device) {
                                         WriteFloatTiff(RowsOf(floats), kSettingsText, device);
                                       }));
        times.Add("exr" + shape, render + TimeWrite([&](QIODevice& device) {
                                   WriteFloatExr(RowsOf(floats), kSettingsText, device);
                                 }));
      }
    }
  }
  const double baseline = times["png8_still"];
  for (const auto& [name, seconds] : times.all()) {
    state.counters[name + "_ms"] = seconds * 1e3;
    if (name.rfind("render", 0) != 0) state.counters[name + "_x"] = seconds / baseline;
  }
}

// The picture the window starts with: one wave at the corner, which a tile fades out over most of its area.
void BM_Outputs_StoredDefaults(benchmark::State& state) {
  Outputs(state, ripplesmith::bench::StoredDefaults(Side()));
}
BENCHMARK(BM_Outputs_StoredDefaults)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Outputs_FourWaves(benchmark::State& state) { Outputs(state, ripplesmith::bench::FourWaves(Side())); }
BENCHMARK(BM_Outputs_FourWaves)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
BENCHMARK_MAIN();
