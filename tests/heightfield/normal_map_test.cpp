#include "heightfield/normal_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace heightfield {
namespace {

using Rgb = std::array<int, 3>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Rgb kFlat = {128, 128, 255};

HeightMap<double> Map(int width, int height, const std::function<double(int x, int y)>& h) {
  HeightMap<double> map{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) map.samples.push_back(h(x, y));
  return map;
}

HeightMap<double> Row(std::vector<double> heights) {
  const int width = static_cast<int>(heights.size());
  return {width, 1, {heights.begin(), heights.end()}};
}

// The whole normal map, pixel by pixel, row by row.
std::vector<Rgb> Normals(const HeightMap<double>& map, double strength = 1,
                         NormalConvention convention = NormalConvention::OpenGl) {
  std::vector<Rgb> pixels;
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(map.width));
  for (int y = 0; y < map.height; ++y) {
    NormalMapRow(map, y, strength, convention, row.data());
    for (std::size_t i = 0; i < row.size(); i += 3) pixels.push_back({row[i], row[i + 1], row[i + 2]});
  }
  return pixels;
}

TEST(NormalMapTest, AFlatFieldPointsStraightOutWhateverItsSizeHeightStrengthOrConvention) {
  // A 1 x 1 map has no neighbours at all, a single row or column none across it.
  for (const auto& [width, height] : {std::array{1, 1}, std::array{7, 1}, std::array{1, 6}, std::array{5, 4}})
    for (const double level : {0.0, -3.5, 1e300})
      for (const double strength : {1.0, 0.0, -250.0, 1e308})
        for (const auto convention : {NormalConvention::OpenGl, NormalConvention::DirectX}) {
          SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(level) +
                       ", strength " + std::to_string(strength));
          const std::vector<Rgb> normals =
              Normals(Map(width, height, [&](int, int) { return level; }), strength, convention);
          ASSERT_EQ(normals.size(), static_cast<std::size_t>(width * height));
          EXPECT_TRUE(std::all_of(normals.begin(), normals.end(), [](const Rgb& p) { return p == kFlat; }));
        }
}

// Ramps whose normals follow by hand. A slope g along one axis gives the unit vector (∓g, 0, 1) / √(1 + g²):
//   g = 1:   0.70711 -> 255 · (1 ∓ 0.70711) / 2 = 37.34 or 217.66   -> 37, 218
//   g = 2:   0.89443 and 0.44721                 -> 13.46, 241.54, 184.52 -> 13, 242, 185
//   g = 1/2: 0.44721 and 0.89443                 -> 70.48, 184.52, 241.54 -> 70, 185, 242
// The border pixels see the one-sided difference, halved: half the interior slope.
TEST(NormalMapTest, RampsGiveTheNormalsWorkedOutByHand) {
  const struct {
    const char* name;
    HeightMap<double> map;
    double strength;
    NormalConvention convention;
    std::vector<Rgb> expected;
  } cases[] = {
      // Rising to the right: the normal leans left, red below 128; green does not care for the convention.
      {"x ramp", Map(4, 2, [](int x, int) { return x; }), 1, NormalConvention::OpenGl,
       {{70, 128, 242}, {37, 128, 218}, {37, 128, 218}, {70, 128, 242},
        {70, 128, 242}, {37, 128, 218}, {37, 128, 218}, {70, 128, 242}}},
      {"x ramp, DirectX", Map(4, 1, [](int x, int) { return x; }), 1, NormalConvention::DirectX,
       {{70, 128, 242}, {37, 128, 218}, {37, 128, 218}, {70, 128, 242}}},
      {"x ramp, strength 2", Map(3, 1, [](int x, int) { return x; }), 2, NormalConvention::OpenGl,
       {{37, 128, 218}, {13, 128, 185}, {37, 128, 218}}},
      {"x ramp, strength -1 turns it", Map(3, 1, [](int x, int) { return x; }), -1, NormalConvention::OpenGl,
       {{185, 128, 242}, {218, 128, 218}, {185, 128, 242}}},
      {"x ramp, strength 0 flattens it", Map(3, 1, [](int x, int) { return 1e300 * x; }), 0,
       NormalConvention::OpenGl, {kFlat, kFlat, kFlat}},
      // Rising downward: the normal leans toward the top of the picture, which is green up in OpenGL's
      // convention and green down in DirectX's.
      {"y ramp", Map(1, 4, [](int, int y) { return 2 * y; }), 1, NormalConvention::OpenGl,
       {{128, 218, 218}, {128, 242, 185}, {128, 242, 185}, {128, 218, 218}}},
      {"y ramp, DirectX", Map(1, 4, [](int, int y) { return 2 * y; }), 1, NormalConvention::DirectX,
       {{128, 37, 218}, {128, 13, 185}, {128, 13, 185}, {128, 37, 218}}},
      // Only the pixel's four neighbours count, never its own height.
      {"a spike", Map(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 100.0 : 0.0; }), 0.01,
       NormalConvention::OpenGl,
       {kFlat, {128, 185, 242}, kFlat,
        {70, 128, 242}, kFlat, {185, 128, 242},
        kFlat, {128, 70, 242}, kFlat}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Normals(c.map, c.strength, c.convention), c.expected);
  }
}

TEST(NormalMapTest, SlopesBeyondTheDoubleRangeAndUnknownHeightsStillGiveNormals) {
  // Normalized naively, a slope of 1e300 squares to infinity and the normal comes out (128, 128, 128).
  const Rgb left = {0, 128, 128}, right = {255, 128, 128};
  const struct {
    const char* name;
    HeightMap<double> map;
    double strength;
    std::vector<Rgb> expected;
  } cases[] = {
      {"huge slopes", Row({0, 1e300, 2e300}), 1, {left, left, left}},
      {"huge slopes, reversed", Row({2e300, 1e300, 0}), 1, {right, right, right}},
      // 1.5e308 − (−1.5e308) overflows in the middle; the border differences do not.
      {"an overflowing difference", Row({-1.5e308, 0, 1.5e308}), 1, {left, left, left}},
      {"an overflowing product", Row({0, 1, 2}), 1e308 * 1.5, {left, left, left}},
      {"an infinite height", Row({0, 0, kInf}), 1, {kFlat, left, left}},
      {"∞ − ∞ is unknown", Row({kInf, 0, kInf}), 1, {right, kFlat, left}},
      {"0 · ∞ is unknown", Row({0, 0, kInf}), 0, {kFlat, kFlat, kFlat}},
      // The NaN pixel itself has a slope from its neighbours; theirs are unknown.
      {"a NaN height", Row({0, kNaN, 2}), 1, {kFlat, {37, 128, 218}, kFlat}},
      {"only NaN", Row({kNaN}), 1, {kFlat}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Normals(c.map, c.strength), c.expected);
  }
}

TEST(NormalMapTest, AnUnknownSlopeFlattensOnlyItsOwnAxis) {
  // Rising downward by 2 a row with a NaN right of the middle: the middle pixel keeps its y slope.
  HeightMap<double> map = Map(3, 3, [](int, int y) { return 2 * y; });
  map.samples[5] = kNaN;  // (2, 1)
  EXPECT_EQ(Normals(map)[4], (Rgb{128, 242, 185}));
  // Two infinite slopes: the normal lies flat on the diagonal between them, (−1/√2, 1/√2, 0) in OpenGL's
  // convention, since neither outweighs the other.
  const HeightMap<double> corner = Map(2, 2, [](int x, int y) { return x + y == 1 ? kInf : 0.0; });
  EXPECT_EQ(Normals(corner)[0], (Rgb{37, 218, 128}));
  EXPECT_EQ(Normals(corner, 1, NormalConvention::DirectX)[0], (Rgb{37, 37, 128}));
}

TEST(NormalMapTest, TheConventionsDifferOnlyInGreenWhichTheyMirror) {
  // Hills and valleys, symmetric about row 3: there the green component is exactly 0, both conventions
  // give 128 (255 · 1/2 = 127.5 rounds up either way) and the greens add up to 256. Everywhere else they
  // add up to 255 (an exact half anywhere else would take a coincidence of the roundings).
  const HeightMap<double> map = Map(23, 13, [](int x, int y) {
    return 4 * std::sin(0.45 * x + 0.2) * std::cos(0.5236 * (y - 3)) + 0.03 * x * x;
  });
  const double strength = 1.7;
  const std::vector<Rgb> openGl = Normals(map, strength, NormalConvention::OpenGl);
  const std::vector<Rgb> directX = Normals(map, strength, NormalConvention::DirectX);
  int flatGreens = 0;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const std::size_t i = static_cast<std::size_t>(y * map.width + x);
      const bool noGreen = map.at(x, std::min(y + 1, map.height - 1)) == map.at(x, std::max(y - 1, 0));
      flatGreens += noGreen;
      EXPECT_EQ(openGl[i][0], directX[i][0]);
      EXPECT_EQ(openGl[i][2], directX[i][2]);
      EXPECT_EQ(openGl[i][1] + directX[i][1], noGreen ? 256 : 255);
    }
  EXPECT_EQ(flatGreens, map.width);
}

TEST(NormalMapTest, AWrappedMapTakesItsBorderNeighboursAcrossTheOppositeEdge) {
  // A map rolled by any amount gives the same normals rolled by that amount, border pixels included: the
  // normal map of a tile repeats as the tile does. Clamped edges would differ at the borders.
  const int width = 7, height = 5;
  auto height1 = [](int x, int y) { return std::sin(0.9 * x) + 0.37 * std::cos(1.3 * y) + 0.01 * x * y; };
  const HeightMap<double> map = Map(width, height, height1);
  const int a = 3, b = 2;
  const HeightMap<double> rolled =
      Map(width, height, [&](int x, int y) { return map.at((x + width - a) % width, (y + height - b) % height); });
  std::vector<std::uint8_t> row(3 * width), rolledRow(3 * width);
  for (int y = 0; y < height; ++y) {
    NormalMapRow(map, y, 2.0, NormalConvention::DirectX, row.data(), NormalEdges::Wrap);
    NormalMapRow(rolled, (y + b) % height, 2.0, NormalConvention::DirectX, rolledRow.data(), NormalEdges::Wrap);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(rolledRow[static_cast<std::size_t>(3 * ((x + a) % width) + c)], row[static_cast<std::size_t>(3 * x + c)])
            << x << "," << y;
  }
  // The left border's slope reaches across to the right edge: a step there shows at column 0.
  const HeightMap<double> step = Row({0, 0, 0, 0, 4});
  NormalMapRow(step, 0, 1.0, NormalConvention::OpenGl, row.data(), NormalEdges::Wrap);
  EXPECT_NE(row[0], 128);
  NormalMapRow(step, 0, 1.0, NormalConvention::OpenGl, row.data(), NormalEdges::Clamp);
  EXPECT_EQ(row[0], 128);
}

TEST(NormalMapTest, AStrengthThatIsNotFiniteIsRefused) {
  const HeightMap<double> map = Map(2, 2, [](int x, int) { return x; });
  std::uint8_t row[6] = {};
  for (const double strength : {kInf, -kInf, kNaN})
    EXPECT_THROW(NormalMapRow(map, 0, strength, NormalConvention::OpenGl, row), std::invalid_argument);
}

}  // namespace
}  // namespace heightfield

namespace heightfield {
namespace {

// One pixel's normal as the definition reads, for a slope (a, b): the unit vector along (a, b, 1), the
// infinite axes dominating, each component to round(255 · (n + 1) / 2), halves away from zero.
Rgb DefinedNormal(double a, double b) {
  double n[3];
  if (std::isinf(a) || std::isinf(b)) {
    const double share = std::isinf(a) && std::isinf(b) ? 1.0 / std::sqrt(2.0) : 1.0;
    n[0] = std::isinf(a) ? std::copysign(share, a) : 0.0;
    n[1] = std::isinf(b) ? std::copysign(share, b) : 0.0;
    n[2] = 0.0;
  } else {
    const double largest = std::max({std::abs(a), std::abs(b), 1.0});
    const double x = a / largest, y = b / largest, z = 1.0 / largest;
    const double length = std::sqrt(x * x + y * y + z * z);
    n[0] = x / length;
    n[1] = y / length;
    n[2] = z / length;
  }
  Rgb rgb{};
  for (int i = 0; i < 3; ++i) rgb[static_cast<std::size_t>(i)] = static_cast<int>(std::round(255.0 * (n[i] + 1.0) / 2.0));
  return rgb;
}

// Every pixel of `map`'s normal map, in every convention and both edges, against the definition.
void ExpectEveryPixelDefined(const HeightMap<double>& map, std::initializer_list<double> strengths) {
  const int width = map.width, height = map.height;
  for (const double strength : strengths)
    for (const NormalConvention convention : {NormalConvention::OpenGl, NormalConvention::DirectX})
      for (const NormalEdges edges : {NormalEdges::Clamp, NormalEdges::Wrap}) {
        std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
        for (int y = 0; y < height; ++y) {
          NormalMapRow(map, y, strength, convention, row.data(), edges);
          const bool wrap = edges == NormalEdges::Wrap;
          const auto at = [&](int x, int yy) {
            return map.samples[static_cast<std::size_t>(yy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
          };
          const int up = wrap ? (y + height - 1) % height : std::max(y - 1, 0);
          const int down = wrap ? (y + 1) % height : std::min(y + 1, height - 1);
          for (int x = 0; x < width; ++x) {
            const int left = x > 0 ? x - 1 : wrap ? width - 1 : 0;
            const int right = x < width - 1 ? x + 1 : wrap ? 0 : width - 1;
            double gx = strength * (at(right, y) - at(left, y)) / 2.0;
            double gy = strength * (at(x, down) - at(x, up)) / 2.0;
            if (std::isnan(gx)) gx = 0.0;
            if (std::isnan(gy)) gy = 0.0;
            const Rgb want = DefinedNormal(-gx, (convention == NormalConvention::OpenGl ? 1.0 : -1.0) * gy);
            const auto i = 3 * static_cast<std::size_t>(x);
            ASSERT_EQ((Rgb{row[i], row[i + 1], row[i + 2]}), want)
                << "x " << x << " y " << y << " strength " << strength << " gx " << gx << " gy " << gy;
          }
        }
      }
}

// The rows are computed a run of columns at a time, in vector code; every pixel must still be the one the
// definition gives, whatever the heights: gentle and steep, tiny, huge, unknown and infinite, across runs.
TEST(NormalMapTest, EveryPixelIsTheDefinedNormalWhateverTheHeights) {
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 11;
  };
  const double specials[] = {kNaN, kInf, -kInf, 1e308, -1e308, 5e-324, 0.0, -0.0, 1.0, 2.0};
  const int width = 700, height = 5;  // runs of 256 and a short one
  const HeightMap<double> map = Map(width, height, [&](int, int) {
    const std::uint64_t pick = next() % 16;
    if (pick < 3) return specials[next() % std::size(specials)];
    return (static_cast<double>(next() % 2000000) - 1e6) * (pick < 8 ? 1e-6 : pick < 12 ? 1e-2 : 10.0);
  });
  ExpectEveryPixelDefined(map, {1.0, 0.37, 250.0});
}

// Still water with a few disturbances, as in rain, where flat stretches are written straight out: a lone
// bump at every column near a stretch's edges and the rows' ends, on levels of zero of either sign,
// infinite, unknown and huge; the disturbances touch the stretches beside and the rows above and below.
TEST(NormalMapTest, FlatStretchesBesideDisturbancesAreTheDefinedNormals) {
  const double levels[] = {0.0, -0.0, 3.25, kInf, -kInf, kNaN, 1e308};
  const int width = 300, height = 6;
  for (const double level : levels)
    for (const int bumpX : {0, 1, 30, 31, 32, 33, 63, 64, 150, 256, 257, 298, 299}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", bump at " + std::to_string(bumpX));
      const HeightMap<double> map = Map(width, height, [&](int x, int y) {
        if (x == bumpX && y == 2) return level == 0.0 ? 1.0 : 0.0;
        if (y == 4 && x % 97 == 5) return -0.0;  // equal to 0, not to the others
        return level;
      });
      ExpectEveryPixelDefined(map, {1.0, 250.0});
    }
}

}  // namespace
}  // namespace heightfield
