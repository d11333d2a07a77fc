#include "heightfield/ripple_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "work/progress.h"

namespace heightfield {
namespace {

// 128 bits: GCC's, which the x86-64 targets all have.
__extension__ typedef unsigned __int128 Unsigned128;

// c × k rounded to the nearest integer, ties away from zero, with c × k taken exactly: c = M · 2^(e − 64)
// with its 64-bit significand M, and M · k held in 128 bits.
std::uint32_t NearestMultiple(Extended c, std::uint32_t k) {
  if (!(c > 0)) return 0;
  int e = 0;
  const Extended fraction = std::frexp(c, &e);  // c = fraction · 2^e, fraction in [0.5, 1)
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  const Unsigned128 product = static_cast<Unsigned128>(significand) * k;
  const int shift = 64 - e;  // c · k = product / 2^shift
  if (shift >= 128) return 0;
  if (shift <= 0) return static_cast<std::uint32_t>(product << -shift);
  const Unsigned128 half = static_cast<Unsigned128>(1) << (shift - 1);
  return static_cast<std::uint32_t>((product + half) >> shift);
}

template <class Sample>
Sample SampleOf(Extended c) {
  if constexpr (std::is_same_v<Sample, std::uint8_t>) return RippleSample8(c);
  else if constexpr (std::is_same_v<Sample, std::uint16_t>) return RippleSample16(c);
  else return RippleSampleFloat(c);
}

// Calls set(x, y, texel) with the map's four samples for every pixel a kept drop covers, in the rows
// rowWanted(y) accepts; no pixel twice, as kept drops never meet. Between drops, `observer` may cancel.
template <class Sample, class RowWanted, class Set>
void ForEachCoveredPixel(const WaveSettings& settings, int side, RowWanted&& rowWanted, Set&& set,
                         const work::ProgressObserver* observer = nullptr) {
  const RainSettings& rain = settings.xRain;
  if (rain.drops <= 0 || side <= 0) return;
  WaveSettings noOverlap = settings;
  noOverlap.xRain.overlap = false;
  const Extended largest = rain::LargestRadius(rain.radius, rain.variation);
  std::vector<Sample> across, down;  // G for each dx, B for each dy of the drop's square
  for (const std::int32_t j : rain::KeptDrops(noOverlap)) {
    if (observer && observer->CancelRequested()) throw work::Cancelled();
    const rain::Drop drop = rain::DropOf(rain, side, j);
    const Extended squared = drop.radius * drop.radius;
    const auto reach = static_cast<std::int64_t>(std::ceil(drop.radius));
    std::array<Sample, 4> texel{SampleOf<Sample>(drop.radius / largest), Sample{}, Sample{},
                                SampleOf<Sample>(static_cast<Extended>(drop.birth) * 0x1p-32L)};
    // The pixel at x = X − dx lies (x − X) = −dx from the centre.
    across.resize(static_cast<std::size_t>(2 * reach + 1));
    for (std::int64_t d = -reach; d <= reach; ++d)
      across[static_cast<std::size_t>(d + reach)] = SampleOf<Sample>(0.5L + 0.5L * (static_cast<Extended>(-d) / largest));
    down = across;  // the same offsets along the rows
    for (std::int64_t dy = -reach; dy <= reach; ++dy) {
      std::int64_t y = drop.y - dy;
      if (settings.xTile) y = ((y % side) + side) % side;
      else if (y < 0 || y >= side) continue;
      if (!rowWanted(y)) continue;
      texel[2] = down[static_cast<std::size_t>(dy + reach)];
      for (std::int64_t dx = -reach; dx <= reach; ++dx) {
        const auto d2 = static_cast<Extended>(dx * dx + dy * dy);
        if (!(d2 < squared)) continue;
        std::int64_t x = drop.x - dx;
        if (settings.xTile) x = ((x % side) + side) % side;
        else if (x < 0 || x >= side) continue;
        texel[1] = across[static_cast<std::size_t>(dx + reach)];
        set(x, y, texel);
      }
    }
  }
}

template <class Sample>
std::array<Sample, 4> UncoveredTexel() {
  return {SampleOf<Sample>(0), SampleOf<Sample>(1), SampleOf<Sample>(0.5L), SampleOf<Sample>(0)};
}

template <class Sample>
void Render(const WaveSettings& settings, RippleMap<Sample>& map) {
  const int side = std::max(0, settings.xTextureSize[0]);
  const std::array<Sample, 4> uncovered = UncoveredTexel<Sample>();
  const std::size_t pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  PictureSamples<Sample> rgba(4 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) std::copy(uncovered.begin(), uncovered.end(), rgba.data() + 4 * i);
  ForEachCoveredPixel<Sample>(
      settings, side, [](std::int64_t) { return true; },
      [&](std::int64_t x, std::int64_t y, const std::array<Sample, 4>& texel) {
        std::copy(texel.begin(), texel.end(),
                  rgba.data() + 4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                                     static_cast<std::size_t>(x)));
      });
  map.side = side;
  map.rgba = std::move(rgba);
}

// Where each texture coordinate stands among a view's coordinates: the view positions showing coordinate
// c are at[first[c]] to at[first[c + 1]] (a coordinate may be shown by several, or none).
struct CoordinateIndex {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> at;

  CoordinateIndex(const std::vector<std::int32_t>& coordinates, int side)
      : first(static_cast<std::size_t>(side) + 1, 0), at(coordinates.size()) {
    for (const std::int32_t c : coordinates) ++first[static_cast<std::size_t>(c) + 1];
    for (std::size_t c = 0; c < static_cast<std::size_t>(side); ++c) first[c + 1] += first[c];
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < coordinates.size(); ++i)
      at[next[static_cast<std::size_t>(coordinates[i])]++] = static_cast<std::uint32_t>(i);
  }
  bool Shown(std::int64_t c) const { return first[static_cast<std::size_t>(c)] != first[static_cast<std::size_t>(c) + 1]; }
  template <class Visit>
  void ForEach(std::int64_t c, Visit&& visit) const {
    for (std::uint32_t k = first[static_cast<std::size_t>(c)]; k < first[static_cast<std::size_t>(c) + 1]; ++k)
      visit(static_cast<std::size_t>(at[k]));
  }
};

}  // namespace

std::uint8_t RippleSample8(Extended c) { return static_cast<std::uint8_t>(NearestMultiple(c, 255)); }
std::uint16_t RippleSample16(Extended c) { return static_cast<std::uint16_t>(NearestMultiple(c, 65535)); }
float RippleSampleFloat(Extended c) { return static_cast<float>(c); }

void RenderRippleMap(const WaveSettings& settings, RippleMap<std::uint8_t>& map) { Render(settings, map); }
void RenderRippleMap(const WaveSettings& settings, RippleMap<std::uint16_t>& map) { Render(settings, map); }
void RenderRippleMap(const WaveSettings& settings, RippleMap<float>& map) { Render(settings, map); }

void RippleMapTexels(const WaveSettings& settings, const std::vector<std::int32_t>& columns,
                     const std::vector<std::int32_t>& rows, std::vector<float>& texels,
                     const work::ProgressObserver* observer) {
  const int side = std::max(0, settings.xTextureSize[0]);
  const std::array<float, 4> uncovered = UncoveredTexel<float>();
  texels.resize(4 * columns.size() * rows.size());
  for (std::size_t i = 0; i < columns.size() * rows.size(); ++i)
    std::copy(uncovered.begin(), uncovered.end(), texels.data() + 4 * i);
  const CoordinateIndex shownColumns(columns, side), shownRows(rows, side);
  ForEachCoveredPixel<float>(
      settings, side, [&](std::int64_t y) { return shownRows.Shown(y); },
      [&](std::int64_t x, std::int64_t y, const std::array<float, 4>& texel) {
        shownRows.ForEach(y, [&](std::size_t j) {
          shownColumns.ForEach(x, [&](std::size_t i) {
            std::copy(texel.begin(), texel.end(), texels.data() + 4 * (j * columns.size() + i));
          });
        });
      },
      observer);
}

}  // namespace heightfield
