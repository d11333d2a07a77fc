// Time to write a rendered 8192 x 8192 picture as an 8-bit gray PNG with WritePng, against libpng with its
// default settings (zlib level 6, adaptive filtering) timed on the same picture in the same run: the
// counters give both times, both sizes, the speed-up and the size ratio. Both write to a device that only
// counts the bytes, so no disk is timed. Times are wall-clock times; WritePng spreads over all cores, or
// over one with the argument 1.

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

#include <QIODevice>

#include "bench/scenes.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"
#include "picture/png/png_encoder.h"

namespace {

// Takes every byte and keeps only their number.
class CountingDevice : public QIODevice {
 public:
  CountingDevice() { open(QIODevice::WriteOnly); }
  qint64 bytes() const { return bytes_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    bytes_ += size;
    return size;
  }

 private:
  qint64 bytes_ = 0;
};

enum class Scene { StoredDefaults, FourWaves };

const heightfield::GrayPicture& Picture(Scene scene) {
  static std::map<Scene, heightfield::GrayPicture> pictures;
  auto [it, added] = pictures.try_emplace(scene);
  if (added) {
    heightfield::DiscardingLog log;
    heightfield::Render(scene == Scene::StoredDefaults ? ripplesmith::bench::StoredDefaults(8192)
                                                       : ripplesmith::bench::FourWaves(8192),
                        it->second, log, ".");
  }
  return it->second;
}

void CountBytes(png_structp png, png_bytep, png_size_t size) {
  *static_cast<std::size_t*>(png_get_io_ptr(png)) += size;
}
void NoFlush(png_structp) {}

// libpng as a program would use it without tuning; returns the file's size.
std::size_t WriteWithLibpng(const heightfield::GrayPicture& picture) {
  std::size_t bytes = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, &CountBytes, &NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()), static_cast<png_uint_32>(picture.height()), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height(); ++y)
    png_write_row(png, picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

void WritePngScene(benchmark::State& state, Scene scene) {
  const heightfield::GrayPicture& picture = Picture(scene);
  // libpng takes seconds here: two runs, the faster counted.
  std::size_t libpngBytes = 0;
  double libpngSeconds = 1e300;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    libpngBytes = WriteWithLibpng(picture);
    libpngSeconds = std::min(libpngSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  const PngRows rows = GrayPictureRows(picture);
  const PngTuning tuning{static_cast<int>(state.range(0)), 0};
  qint64 bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    CountingDevice device;
    WritePng(rows, "Gain=1\n", device, nullptr, tuning);
    bytes = device.bytes();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());

  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["libpng_bytes"] = static_cast<double>(libpngBytes);
  state.counters["libpng_ms"] = libpngSeconds * 1e3;
  state.counters["size_vs_libpng"] = static_cast<double>(bytes) / static_cast<double>(libpngBytes);
  state.counters["speedup"] = libpngSeconds / seconds;
}

// The picture the window starts with: wave 1 at the corner, wavelength 10.
void BM_Png_StoredDefaults8192(benchmark::State& state) { WritePngScene(state, Scene::StoredDefaults); }
BENCHMARK(BM_Png_StoredDefaults8192)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A busier picture, where the adaptive filters win.
void BM_Png_FourWaves8192(benchmark::State& state) { WritePngScene(state, Scene::FourWaves); }
BENCHMARK(BM_Png_FourWaves8192)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
