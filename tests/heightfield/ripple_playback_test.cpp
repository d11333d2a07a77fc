// The shader played on the CPU in single precision: the float output's heights, within the shader's bound,
// and Draw's grays for them.
#include "heightfield/ripple_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/ripple_map.h"
#include "heightfield/view_render.h"
#include "settings/read_settings.h"
#include "tests/settings/settings_test_support.h"

namespace heightfield {
namespace {

// The rain alone, drops kept apart and all alike: the float output is then what the shader promises.
WaveSettings RainAlone(const std::map<std::string, std::string>& texts, bool tile, bool normalize = false) {
  // Settings go through ReadSettings as texts and check marks, the way named controls would supply
  // them. Amplitude 0 silences the wave, leaving the rain as the only source of height.
  test_support::TableSource source;
  source.texts["Amplitude1"] = "0";
  source.texts["RainVariation1"] = "0";
  source.checks["RainOverlap1"] = false;
  source.checks["Tile1"] = tile;
  source.checks["Normalize1"] = normalize;
  // Runs after the defaults so that a case can override them, as the view test does with
  // RainVariation1. The check marks can be changed only through the parameters.
  for (const auto& [name, text] : texts) source.texts[name] = text;
  WaveSettings settings;
  settings.SizeWaveArrays();
  DiscardingLog quiet;
  settings::ReadSettings(settings, source, quiet);
  return settings;
}

// Plays each texel of the map through RippleHeightFloat and compares it with the height
// RenderFrame computes for the same pixel and frame.
TEST(RipplePlaybackTest, EveryFramePlaysTheFloatOutputWithinTheShadersBound) {
  const struct {
    const char* name;
    WaveSettings settings;
  } cases[] = {
      {"start-up drops on a tile", RainAlone({{"TextureSize1", "96"}, {"Frames1", "12"}, {"RainDrops1", "40"}}, true)},
      {"cut by the edges, gain, rings of two turned over, a long life",
       RainAlone({{"TextureSize1", "80"}, {"Frames1", "9"}, {"TotalGain1", "2.5"}, {"RainDrops1", "30"},
                  {"RainSeed1", "7"}, {"RainRadius1", "20"}, {"RainWaveLength1", "5"}, {"RainRings1", "2"},
                  {"RainLife1", "0.6"}, {"RainAmplitude1", "-1.5"}},
                 false)},
      {"normalized by the peak",
       RainAlone({{"TextureSize1", "64"}, {"Frames1", "7"}, {"TotalGain1", "0.75"}, {"RainDrops1", "25"},
                  {"RainSeed1", "-3"}, {"RainRadius1", "16"}, {"RainAmplitude1", "1.25"}, {"RainLife1", "0.5"}},
                 true, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveSettings& settings = c.settings;
    const int side = settings.xTextureSize[0];
    RippleMap<float> map;
    RenderRippleMap(settings, map);
    const RippleConstants constants = RippleConstantsOf(settings);
    // The allowed error grows with the factor applied to the heights: 2^-12 is about 0.00024, and
    // a gain of 2.5 over a divisor of 1 makes it about 0.0006. The absolute value keeps the bound
    // positive for a negative gain.
    const double bound = std::ldexp(1.0, -12) * std::fabs(constants.gain / constants.divisor);
    int moving = 0;  // pixels off the flat, over all frames: the case plays rings
    for (int frame = 0; frame < settings.xFrames; ++frame) {
      HeightMap<float> heights;
      DiscardingLog quiet;
      RenderFrame(settings, frame, heights, quiet, ".");
      // Time as a fraction of the loop, in single precision like the shader's: frame 3 of 12 plays
      // at 0.25. The last frame stays below 1, where the loop starts again.
      const float t = static_cast<float>(frame) / static_cast<float>(settings.xFrames);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          // Texels lie row by row, four floats each: pixel (5, 2) on a side of 96 starts at 4 · (2
          // · 96 + 5) = 788.
          const float* texel = &map.rgba[4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                                              static_cast<std::size_t>(x))];
          const float played = RippleHeightFloat(constants, texel, t);
          ASSERT_NEAR(played, heights.at(x, y), bound) << "frame " << frame << " pixel " << x << ", " << y;
          moving += heights.at(x, y) != 0;
        }
    }
    // Flat heights against a flat playback would pass every comparison, so the frames together
    // must show more than a tenth of one picture's pixels off zero: over 921 for a side of 96.
    EXPECT_GT(moving, side * side / 10);
  }
}

// Each step is tried with its two neighbouring floats, so a gray that changes one float too early
// or too late is caught.
TEST(RipplePlaybackTest, GraysAreDrawsGraysOfTheHeight) {
  // Around every truncation edge and the clamps; 128 × h is exact in float.
  for (float v = -130.0f; v <= 130.0f; v += 0.25f)
    for (const float h : {v / 128.0f, std::nextafter(v / 128.0f, -1.0f), std::nextafter(v / 128.0f, 1.0f)})
      ASSERT_EQ(RippleGray(h), reference::GrayLevel(static_cast<Extended>(128.0f * h))) << h;
  // 128 · 1e30 still fits a float but no integer type, so the clamp has to act before the
  // conversion to an integer.
  EXPECT_EQ(RippleGray(1e30f), 255);
  EXPECT_EQ(RippleGray(-1e30f), 0);
}

// The texels computed for a view must equal, bit for bit in value, those picked out of the whole
// map, whatever pixels the view repeats or skips.
TEST(RipplePlaybackTest, AViewTakesTheMapsTexelsAtItsPixelsOnly) {
  for (const bool tile : {true, false}) {
    SCOPED_TRACE(tile ? "tile" : "no tile");
    const WaveSettings settings =
        RainAlone({{"TextureSize1", "90"}, {"RainDrops1", "60"}, {"RainRadius1", "12"}, {"RainVariation1", "0.4"}}, tile);
    RippleMap<float> map;
    RenderRippleMap(settings, map);
    // Zoomed in with pixels repeated, zoomed out with pixels skipped, and two tiles across (each pixel twice).
    const std::vector<std::int32_t> views[][2] = {
        {ViewCoordinates(17, 30, 70), ViewCoordinates(40, 30, 70)},
        {ViewCoordinates(0, 90, 37), ViewCoordinates(0, 90, 41)},
        {ViewCoordinates(0, 180, 100, 90), ViewCoordinates(0, 180, 100, 90)},
    };
    // In the last view, screen pixels 25 and 75 of 100 fall on 45 and 135 of the 180 pixels shown;
    // wrapped at 90, both are texture column 45.
    for (const auto& [columns, rows] : views) {
      std::vector<float> texels;
      RippleMapTexels(settings, columns, rows, texels);
      // One texel of four floats for each view pixel, repeated ones included: the second view has
      // 4 · 37 · 41 = 6068. The check also guards the indexing below.
      ASSERT_EQ(texels.size(), 4 * columns.size() * rows.size());
      for (std::size_t j = 0; j < rows.size(); ++j)
        for (std::size_t i = 0; i < columns.size(); ++i)
          for (std::size_t k = 0; k < 4; ++k)
            ASSERT_EQ(texels[4 * (j * columns.size() + i) + k],
                      map.rgba[4 * (static_cast<std::size_t>(rows[j]) * 90 + static_cast<std::size_t>(columns[i])) + k])
                << "view pixel " << i << ", " << j << " channel " << k;
    }
  }
}

}  // namespace
}  // namespace heightfield
