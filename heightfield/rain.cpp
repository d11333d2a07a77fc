#include "heightfield/rain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "heightfield/reference_pixel.h"

namespace heightfield::rain {
namespace {

constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;

// The first grid square a pixel's square lies in is 16 pixels a side: small against a typical packet, so
// that a pixel's candidates are mostly drops that do reach it, and large enough that a drop lies in a few
// dozen squares. Big rain on a big picture coarsens the grid until the index stays within this many entries.
constexpr int kFinestCell = 16;
constexpr std::size_t kIndexEntries = std::size_t{1} << 24;

// The range of pixels along one axis a drop at `centre` may reach within `reach` pixels of it, as the
// grid's squares [first, last] they lie in (`wrapped`: the other part of a range that crosses the edge of
// a tile, or first > last for none).
struct SquareRanges {
  int first = 0;
  int last = -1;
  int wrappedFirst = 0;
  int wrappedLast = -1;
};

SquareRanges SquaresWithin(std::int64_t centre, std::int64_t reach, bool tile, int side, int cellSide) {
  SquareRanges ranges;
  const std::int64_t low = centre - reach;
  const std::int64_t high = centre + reach;
  const auto square = [cellSide](std::int64_t pixel) { return static_cast<int>(pixel / cellSide); };
  if (!tile || high - low + 1 >= side) {
    // Off a tile the picture's own edges bound it; a tile's whole side is within reach when the range is
    // as long as the side.
    const std::int64_t first = std::max<std::int64_t>(low, 0);
    const std::int64_t last = std::min<std::int64_t>(high, side - 1);
    if (first <= last) {
      ranges.first = square(first);
      ranges.last = square(last);
    }
    return ranges;
  }
  // On a tile a pixel sees the drop's nearest image: the range taken modulo the side, in one or two parts.
  const std::int64_t start = ((low % side) + side) % side;
  const std::int64_t end = start + (high - low);
  if (end < side) {
    ranges.first = square(start);
    ranges.last = square(end);
    return ranges;
  }
  ranges.first = square(start);
  ranges.last = square(side - 1);
  ranges.wrappedFirst = square(0);
  // The two parts may share a square when the gap between them is narrower than one: it is counted once.
  ranges.wrappedLast = std::min(square(end - side), ranges.first - 1);
  return ranges;
}

template <class Visit>
void ForEachSquare(const SquareRanges& ranges, Visit visit) {
  for (int s = ranges.first; s <= ranges.last; ++s) visit(s);
  for (int s = ranges.wrappedFirst; s <= ranges.wrappedLast; ++s) visit(s);
}

std::size_t SquareCount(const SquareRanges& ranges) {
  return static_cast<std::size_t>(std::max(0, ranges.last - ranges.first + 1)) +
         static_cast<std::size_t>(std::max(0, ranges.wrappedLast - ranges.wrappedFirst + 1));
}

// How far from its centre, in whole pixels along either axis, a drop's packet can reach: a pixel with
// |dx| > F has r ≥ |dx| > F (the square root of d² ≥ dx² rounds to at least the exact |dx|), so ρ = r − F is
// above 0 and the drop adds nothing there. One pixel more is a margin that costs little.
std::int64_t ReachOf(const PresentDrop& drop) { return static_cast<std::int64_t>(std::floor(drop.front)) + 1; }

}  // namespace

bool RainAllowed(const WaveSettings& settings) {
  const RainSettings& rain = settings.xRain;
  if (rain.drops == 0) return true;
  return DropsAllowed(rain.drops) && RadiusAllowed(rain.radius) && WaveLengthAllowed(rain.waveLength) &&
         RingsAllowed(rain.rings) && LifeAllowed(rain.life) && AmplitudeAllowed(rain.amplitude) &&
         VariationAllowed(rain.variation) &&
         (!settings.xTile || FitsTile(rain.radius, rain.variation, settings.xTextureSize[0]));
}

std::uint64_t Mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

Drop DropOf(const RainSettings& rain, int side, std::int32_t j) {
  // The seed's 32-bit pattern above the draw's number: 8·j + n < 2^23 never carries into it.
  const std::uint64_t base = (std::uint64_t{static_cast<std::uint32_t>(rain.seed)} << 32) + 8 * std::uint64_t(j);
  std::uint64_t draw[5];
  for (std::uint64_t n = 0; n < 5; ++n) draw[n] = Mix64(base + n);
  // (u32 × S) >> 32 with S ≤ 2^15: exact in 64 bits, in [0, S).
  const auto size = static_cast<std::uint64_t>(std::max(0, side));
  Drop drop;
  drop.x = static_cast<std::int32_t>(((draw[0] >> 32) * size) >> 32);
  drop.y = static_cast<std::int32_t>(((draw[1] >> 32) * size) >> 32);
  drop.birth = static_cast<std::uint32_t>(draw[2] >> 32);
  // 53-bit fractions, exact in Extended; 2·u − 1 is exact too (a multiple of 2^-52 below 1 in magnitude).
  const Extended uA = static_cast<Extended>(draw[3] >> 11) * 0x1p-53L;
  const Extended uR = static_cast<Extended>(draw[4] >> 11) * 0x1p-53L;
  drop.amplitude = rain.amplitude * (1 + rain.variation * (2 * uA - 1));
  drop.radius = rain.radius * (1 + rain.variation * (2 * uR - 1));
  return drop;
}

Extended AgeOf(std::uint32_t birth, int frame, int frames) {
  // frame·2^32 and birth·frames are both below 2^63, and so is d: exact in 64-bit integers and in Extended.
  const std::int64_t d = std::int64_t{frames} * static_cast<std::int64_t>(kTwoTo32);
  std::int64_t n = (std::int64_t{frame} * static_cast<std::int64_t>(kTwoTo32) - std::int64_t{birth} * frames) % d;
  if (n < 0) n += d;
  return static_cast<Extended>(n) / static_cast<Extended>(d);
}

namespace {

// The drops kept without overlap, worked out from the settings they depend on alone.
struct KeptKey {
  std::int32_t drops, seed;
  Extended radius, variation;
  int side;
  bool tile;
  friend bool operator==(const KeptKey&, const KeptKey&) = default;
};

std::vector<std::int32_t> KeptWithoutOverlap(const RainSettings& rain, int side, bool tile) {
  std::vector<std::int32_t> kept;
  if (side <= 0) return kept;
  // Two discs meet only when |dx| < R_i + R_j ≤ 2·Rmax < `least`: in the same square or the next one, when
  // every square is at least that wide. The side is shared out evenly (square s covers the pixels p with
  // p·n / S = s), so that on a tile the last square, which borders the first across the edge, is no
  // narrower than the rest.
  const Extended largest = LargestRadius(rain.radius, rain.variation);
  const int least = static_cast<int>(std::min<Extended>(std::floor(2 * largest) + 1, side));
  const int squares = std::max(1, side / least);
  const auto squareOf = [&](std::int32_t pixel) {
    return static_cast<int>(std::int64_t{pixel} * squares / side);
  };
  // The kept discs of each square, by centre and radius: a drop is drawn, checked against them and
  // forgotten unless it is kept.
  struct Disc {
    std::int32_t x, y;
    Extended radius;
  };
  std::vector<std::vector<Disc>> members(static_cast<std::size_t>(squares) * static_cast<std::size_t>(squares));
  const auto offset = [&](std::int32_t from, std::int32_t to) {
    return tile ? reference::TileOffset(from, to, side) : std::int64_t{from} - to;
  };
  std::vector<int> neighbours;
  for (std::int32_t j = 0; j < rain.drops; ++j) {
    const Drop dj = DropOf(rain, side, j);
    const int column = squareOf(dj.x), row = squareOf(dj.y);
    // The squares around, each once (on a tile of few squares, wrapping comes back to the same ones).
    neighbours.clear();
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        int r = row + dr, c = column + dc;
        if (tile) {
          r = (r + squares) % squares;
          c = (c + squares) % squares;
        } else if (r < 0 || c < 0 || r >= squares || c >= squares) {
          continue;
        }
        const int square = r * squares + c;
        if (std::find(neighbours.begin(), neighbours.end(), square) == neighbours.end()) neighbours.push_back(square);
      }
    }
    bool meets = false;
    for (const int square : neighbours) {
      for (const Disc& di : members[static_cast<std::size_t>(square)]) {
        const std::int64_t dx = offset(di.x, dj.x), dy = offset(di.y, dj.y);
        // Below 2^63, exact in 64 bits and in Extended.
        const auto d2 = static_cast<Extended>(static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy));
        const Extended reach = di.radius + dj.radius;
        if (d2 < reach * reach) {
          meets = true;
          break;
        }
      }
      if (meets) break;
    }
    if (meets) continue;
    kept.push_back(j);
    members[static_cast<std::size_t>(row * squares + column)].push_back({dj.x, dj.y, dj.radius});
  }
  return kept;
}

}  // namespace

std::vector<std::int32_t> KeptDrops(const WaveSettings& settings) {
  const RainSettings& rain = settings.xRain;
  const int side = std::max(0, settings.xTextureSize[0]);
  if (rain.overlap || rain.drops <= 0) {
    std::vector<std::int32_t> all(static_cast<std::size_t>(std::max(0, rain.drops)));
    for (std::size_t j = 0; j < all.size(); ++j) all[j] = static_cast<std::int32_t>(j);
    return all;
  }
  // A loop's frames ask for the same drops again and again, from several threads.
  static std::mutex mutex;
  static std::optional<std::pair<KeptKey, std::vector<std::int32_t>>> last;
  const KeptKey key{rain.drops, rain.seed, rain.radius, rain.variation, side, settings.xTile};
  {
    const std::lock_guard lock(mutex);
    if (last && last->first == key) return last->second;
  }
  std::vector<std::int32_t> kept = KeptWithoutOverlap(rain, side, settings.xTile);
  const std::lock_guard lock(mutex);
  last.emplace(key, kept);
  return kept;
}

RainFrame::RainFrame(const WaveSettings& settings, int frame)
    : tile_(settings.xTile), side_(std::max(0, settings.xTextureSize[0])) {
  const RainSettings& rain = settings.xRain;
  packetWidth_ = static_cast<Extended>(rain.rings) * rain.waveLength;
  waveNumber_ = reference::kTwoPi / rain.waveLength;
  const int frames = std::max(1, settings.xFrames);
  const auto present = [&](std::int32_t j) {
    const Drop drop = DropOf(rain, side_, j);
    const Extended age = AgeOf(drop.birth, frame, frames);
    if (!(age < rain.life)) return;
    const Extended p = age / rain.life;
    const Extended left = 1 - p;
    drops_.push_back({drop.x, drop.y, drop.amplitude, p * drop.radius, left * left});
  };
  if (rain.overlap) {
    for (std::int32_t j = 0; j < rain.drops; ++j) present(j);
  } else {
    for (const std::int32_t j : KeptDrops(settings)) present(j);
  }
  everyDrop_.resize(drops_.size());
  for (std::size_t i = 0; i < drops_.size(); ++i) everyDrop_[i] = static_cast<std::uint32_t>(i);
  BuildIndex();
}

void RainFrame::BuildIndex() {
  if (side_ == 0 || drops_.empty()) return;
  // The finest grid whose index stays within kIndexEntries; one square for the whole picture at the end.
  for (cellSide_ = kFinestCell;; cellSide_ *= 2) {
    if (cellSide_ >= side_) break;
    std::size_t entries = 0;
    for (const PresentDrop& drop : drops_) {
      const std::int64_t reach = ReachOf(drop);
      entries += SquareCount(SquaresWithin(drop.x, reach, tile_, side_, cellSide_)) *
                 SquareCount(SquaresWithin(drop.y, reach, tile_, side_, cellSide_));
      if (entries > kIndexEntries) break;
    }
    if (entries <= kIndexEntries) break;
  }
  cellSide_ = std::min(cellSide_, side_);
  cells_ = (side_ + cellSide_ - 1) / cellSide_;

  // Counted, then filled in increasing drop order, so each square's list is increasing.
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(cells_) * static_cast<std::size_t>(cells_) + 1);
  const auto forEachSquareOf = [&](const PresentDrop& drop, auto visit) {
    const std::int64_t reach = ReachOf(drop);
    const SquareRanges columns = SquaresWithin(drop.x, reach, tile_, side_, cellSide_);
    const SquareRanges rows = SquaresWithin(drop.y, reach, tile_, side_, cellSide_);
    ForEachSquare(rows, [&](int row) {
      ForEachSquare(columns, [&](int column) {
        visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(cells_) + static_cast<std::size_t>(column));
      });
    });
  };
  for (const PresentDrop& drop : drops_) forEachSquareOf(drop, [&](std::size_t square) { ++counts[square + 1]; });
  for (std::size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
  starts_ = counts;
  entries_.resize(counts.back());
  for (std::size_t i = 0; i < drops_.size(); ++i) {
    forEachSquareOf(drops_[i], [&](std::size_t square) { entries_[counts[square]++] = static_cast<std::uint32_t>(i); });
  }
}

std::span<const std::uint32_t> RainFrame::Candidates(int x, int y) const {
  if (x < 0 || y < 0 || x >= side_ || y >= side_ || cells_ == 0) return everyDrop_;
  const std::size_t square = static_cast<std::size_t>(y / cellSide_) * static_cast<std::size_t>(cells_) +
                             static_cast<std::size_t>(x / cellSide_);
  return std::span<const std::uint32_t>(entries_).subspan(starts_[square], starts_[square + 1] - starts_[square]);
}

}  // namespace heightfield::rain
