// The rain without overlap, its ripple map and the shader that plays it.
#include "heightfield/ripple_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/ripple_shader.h"

namespace heightfield {
namespace {

// The cases share one shape: a square texture, 16 frames and overlap off, so that KeptDrops has
// something to leave out. A test that needs overlap or other rain settings changes them on the
// returned copy.
WaveSettings Rain(int side, bool tile, std::int32_t drops, Extended radius, Extended variation) {
  WaveSettings settings;
  settings.SizeWaveArrays();
  settings.xTextureSize[0] = settings.xTextureSize[1] = side;
  settings.xTile = tile;
  settings.xFrames = 16;
  settings.xRain.drops = drops;
  settings.xRain.radius = radius;
  settings.xRain.variation = variation;
  settings.xRain.overlap = false;
  return settings;
}

// Signed offset along one axis, from minus to, used for x and y alike because the textures are
// square. Without a tile the first operand is widened to 64 bits before the subtraction, and the
// squares taken later stay in 64-bit integers, so they are exact.
std::int64_t Offset(const WaveSettings& settings, std::int32_t from, std::int32_t to) {
  return settings.xTile ? reference::TileOffset(from, to, settings.xTextureSize[0]) : std::int64_t{from} - to;
}

// Checks the rule drop by drop and by brute force: going through the drops in order, a drop is
// kept exactly when it meets none of those kept before it.
TEST(KeptDropsTest, NoTwoKeptDiscsMeetAndEveryDropLeftOutMeetsAnEarlierKeptOne) {
  // A tile whose side is no multiple of the search's squares (the last one across the edge from the
  // first), a picture without wrapping, drops of every radius, and discs as wide as half the tile.
  const WaveSettings cases[] = {Rain(256, true, 400, 30, 0), Rain(300, false, 500, 20, 0.6L), Rain(250, true, 300, 9, 0.9L),
                                Rain(64, true, 50, 16, 0)};
  for (const WaveSettings& settings : cases) {
    const std::vector<std::int32_t> kept = rain::KeptDrops(settings);
    SCOPED_TRACE(std::to_string(settings.xTextureSize[0]) + (settings.xTile ? " tile" : ""));
    // Drop 0 has no earlier drop to meet, so a list from at least one drop cannot be empty.
    ASSERT_FALSE(kept.empty());
    const int side = settings.xTextureSize[0];
    std::vector<rain::Drop> drops;
    for (std::int32_t j = 0; j < settings.xRain.drops; ++j) drops.push_back(rain::DropOf(settings.xRain, side, j));
    // Compares squares, which needs no root, and strictly, so discs that just touch do not meet:
    // two of radius 30 with centres 60 apart give 3600 < 3600, false, while 59 apart gives 3481 <
    // 3600, true.
    const auto meets = [&](std::int32_t i, std::int32_t j) {
      const rain::Drop &a = drops[static_cast<std::size_t>(i)], &b = drops[static_cast<std::size_t>(j)];
      const std::int64_t dx = Offset(settings, a.x, b.x), dy = Offset(settings, a.y, b.y);
      const Extended reach = a.radius + b.radius;
      return static_cast<Extended>(dx * dx + dy * dy) < reach * reach;
    };
    // Index of the next kept drop to be reached, and also the number of kept drops before j. This
    // works only if KeptDrops returns its indices in ascending order.
    std::size_t next = 0;
    for (std::int32_t j = 0; j < settings.xRain.drops; ++j) {
      // The size check comes first because next equals kept.size() once the last kept drop has
      // been passed.
      const bool isKept = next < kept.size() && kept[next] == j;
      bool meetsEarlier = false;
      for (std::size_t k = 0; k < next; ++k) meetsEarlier = meetsEarlier || meets(kept[k], j);
      // The two must differ: both true is a kept drop overlapping an earlier one, both false is a
      // drop left out for no reason. A drop that meets only drops left out must therefore be kept.
      EXPECT_NE(isKept, meetsEarlier) << "drop " << j;
      if (isKept) ++next;
    }
    // Catches indices that are out of order, repeated or out of range, since next stalls on them:
    // {3, 1} would stop at 1 instead of 2.
    EXPECT_EQ(next, kept.size());
  }
  // With overlap allowed nothing is left out, so all 400 drops of the first case come back.
  WaveSettings overlapping = cases[0];
  overlapping.xRain.overlap = true;
  EXPECT_EQ(rain::KeptDrops(overlapping).size(), 400u);
}

TEST(RippleMapTest, SamplesRoundTheProductExactlyAndTiesAwayFromZero) {
  EXPECT_EQ(RippleSample8(0), 0);
  EXPECT_EQ(RippleSample8(1), 255);
  EXPECT_EQ(RippleSample8(0.5L), 128);                              // 127.5
  EXPECT_EQ(RippleSample8(std::nextafter(0.5L, 0.0L)), 127);        // 127.4999...: the product is not rounded first
  EXPECT_EQ(RippleSample8(1.0L / 510), 1);                          // 0.5, or just above it
  EXPECT_EQ(RippleSample16(0.5L), 32768);                           // 32767.5
  EXPECT_EQ(RippleSample16(std::nextafter(0.5L, 0.0L)), 32767);
  EXPECT_EQ(RippleSample16(1), 65535);
  // 2^-40 · 65535 is about 6e-8, far below one half.
  EXPECT_EQ(RippleSample16(0x1p-40L), 0);
  // The float sample is not scaled to levels, only rounded to the nearest float.
  EXPECT_EQ(RippleSampleFloat(0.1L), 0.1f);
}

// Rebuilds the map from the drops themselves and compares both sample types with the same expected
// values.
TEST(RippleMapTest, EachPixelSaysItsDropsRadiusOffsetAndBirth) {
  for (const bool tile : {true, false}) {
    SCOPED_TRACE(tile ? "tile" : "no tile");
    const WaveSettings settings = Rain(160, tile, 80, 14, 0.4L);
    RippleMap<float> floats;
    RippleMap<std::uint16_t> levels;
    RenderRippleMap(settings, floats);
    RenderRippleMap(settings, levels);
    ASSERT_EQ(floats.side, 160);
    // The scale of the first three channels: 14 · 1.4 = 19.6 here.
    const Extended largest = rain::LargestRadius(14, 0.4L);
    // Every pixel either belongs to the one kept drop whose disc holds it, or is uncovered.
    std::vector<int> owner(160 * 160, -1);
    for (const std::int32_t j : rain::KeptDrops(settings)) {
      const rain::Drop drop = rain::DropOf(settings.xRain, 160, j);
      for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
          const std::int64_t dx = Offset(settings, drop.x, x), dy = Offset(settings, drop.y, y);
          if (static_cast<Extended>(dx * dx + dy * dy) < drop.radius * drop.radius) {
            // Kept discs cannot share a pixel: one inside both would put the centres closer than
            // the sum of the radii.
            ASSERT_EQ(owner[static_cast<std::size_t>(y * 160 + x)], -1) << "two drops at " << x << ", " << y;
            owner[static_cast<std::size_t>(y * 160 + x)] = j;
            // dx runs from the pixel to the centre, so the map stores its negative, the pixel seen
            // from the centre. A pixel 7 to the right has dx = -7 and 0.5 + 0.5 · 7 / 19.6, about
            // 0.679. Inside a disc the offset is smaller than the largest radius, which keeps the
            // channel between 0 and 1. A birth of 2^31 becomes 0.5.
            const Extended expected[4] = {drop.radius / largest, 0.5L + 0.5L * (static_cast<Extended>(-dx) / largest),
                                          0.5L + 0.5L * (static_cast<Extended>(-dy) / largest),
                                          static_cast<Extended>(drop.birth) * 0x1p-32L};
            for (int c = 0; c < 4; ++c) {
              const std::size_t at = 4 * static_cast<std::size_t>(y * 160 + x) + static_cast<std::size_t>(c);
              // Equality, not a tolerance: the work is done in Extended and narrowed to the sample
              // type at the end.
              ASSERT_EQ(floats.rgba[at], static_cast<float>(expected[c])) << x << ", " << y << " channel " << c;
              ASSERT_EQ(levels.rgba[at], RippleSample16(expected[c])) << x << ", " << y << " channel " << c;
            }
          }
        }
    }
    int uncovered = 0;
    for (std::size_t i = 0; i < owner.size(); ++i) {
      if (owner[i] >= 0) continue;
      ++uncovered;
      // An uncovered pixel has radius 0, which no covered one has. Its other channels are fixed at
      // 1, 0.5 and 0; read by the formula above, that is an offset of the whole largest radius in
      // x and none in y.
      ASSERT_EQ(levels.rgba[4 * i], 0);
      ASSERT_EQ(levels.rgba[4 * i + 1], 65535);
      ASSERT_EQ(levels.rgba[4 * i + 2], 32768);
      ASSERT_EQ(levels.rgba[4 * i + 3], 0);
    }
    // Both kinds of pixel must occur, or one half of the checks above would have run on nothing.
    EXPECT_GT(uncovered, 0);
    EXPECT_LT(uncovered, 160 * 160);
  }
}

// The same uncovered texel in 8 bits, where 0.5 becomes 127.5 and rounds to 128.
TEST(RippleMapTest, WithoutDropsEveryPixelIsUncovered) {
  WaveSettings settings = Rain(8, false, 0, 48, 0.3L);
  RippleMap<std::uint8_t> map;
  RenderRippleMap(settings, map);
  ASSERT_EQ(map.rgba.size(), 4u * 64);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(map.rgba[4 * i], 0);
    EXPECT_EQ(map.rgba[4 * i + 1], 255);
    EXPECT_EQ(map.rgba[4 * i + 2], 128);
    EXPECT_EQ(map.rgba[4 * i + 3], 0);
  }
}

TEST(RippleShaderTest, BakesTheSettingsAndSpeaksEachLanguage) {
  WaveSettings settings = Rain(512, true, 300, 48, 0.3L);
  settings.xRain.waveLength = 6;
  settings.xRain.rings = 3;
  settings.xRain.life = 0.25L;
  settings.xRain.amplitude = 1;
  settings.xGain = 2.5L;
  const std::string glsl = RippleShader(settings, ShaderLanguage::Glsl);
  // RMAX is the largest radius, 48 · 1.3 = 62.4. Whole numbers must keep a decimal point, as in
  // 6.0, because some GLSL dialects do not turn an integer into a float.
  for (const char* line : {"const float RIPPLESMITH_RMAX = 62.4;", "const float RIPPLESMITH_WAVELENGTH = 6.0;",
                           "const float RIPPLESMITH_LIFE = 0.25;", "const float RIPPLESMITH_GAIN = 2.5;",
                           "const float RIPPLESMITH_DIVISOR = 1.0;", "float ripplesmithHeight(vec4 texel, float t)",
                           "vec3 ripplesmithNormal(vec4 texel, float t, float strength)", "fract(t - texel.a)"})
    EXPECT_NE(glsl.find(line), std::string::npos) << line;
  const std::string hlsl = RippleShader(settings, ShaderLanguage::Hlsl);
  for (const char* line : {"static const float RIPPLESMITH_RMAX = 62.4;", "float ripplesmithHeight(float4 texel, float t)",
                           "float3 ripplesmithNormal(float4 texel, float t, float strength)", "frac(t - texel.a)"})
    EXPECT_NE(hlsl.find(line), std::string::npos) << line;
  // Searches the whole text, so no GLSL vector type may remain, not even in a comment of the
  // generated code.
  EXPECT_EQ(hlsl.find("vec"), std::string::npos);
  // The Godot text is the GLSL one with a single phrase replaced, the 26 characters from the first
  // "GLSL" on. If that phrase changes length, the 26 must change with it.
  EXPECT_EQ(RippleShader(settings, ShaderLanguage::Godot), glsl.substr(0, glsl.find("GLSL")) + "Godot 3's shading language" +
                                                               glsl.substr(glsl.find("GLSL") + 26));
  // The code is meant to go into a shader that has its own version line, uniforms and main, so it
  // must bring none.
  for (const std::string& code : {glsl, hlsl})
    for (const char* absent : {"#version", "uniform", "void main"}) EXPECT_EQ(code.find(absent), std::string::npos) << absent;
  // Names are matched by case, and an unknown one gives nullopt.
  EXPECT_EQ(ShaderLanguageNamed("hlsl"), ShaderLanguage::Hlsl);
  EXPECT_EQ(ShaderLanguageNamed("HLSL"), std::nullopt);
}

}  // namespace
}  // namespace heightfield
