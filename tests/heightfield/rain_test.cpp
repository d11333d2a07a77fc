// Rain: the drops drawn from the seeded hash, their ages and envelopes in a frame, the heights they add at
// a pixel, all as bits. The expected values were worked out from the definitions with exact rational
// arithmetic rounded to a 64-bit significand at every step (and the cosine and square root to nearest).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/render_reference.h"
#include "heightfield/view_render.h"
#include "numbers/floating_point_faults.h"

namespace heightfield {
namespace {

using reference::NoFaultChecks;
using reference::ThrowAtFirstFault;

// Bits of an Extended, so that −0 and +0 differ and a failure shows the value.
std::string Bits(Extended value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// Waves that add nothing but ±0, so a pixel's sum is the rain's.
WaveSettings Silent(int side) {
  WaveSettings s;
  s.SizeWaveArrays();
  s.xTextureSize = {side, side};
  s.xGain = 1;
  s.xWaveLength = {10, 10, 10, 10};
  s.xCycles = {1, 1, 1, 1};
  return s;
}

// A tiling loop of 7 frames (7 does not divide 2^32) on a 64 tile, a seed with the top bit set, negative
// amplitudes, dense overlapping packets.
WaveSettings TiledShower() {
  WaveSettings s = Silent(64);
  s.xTile = true;
  s.xFrames = 7;
  s.xRain = {.drops = 40, .seed = -1, .radius = 12, .waveLength = 3, .rings = 2, .life = 0.6L,
             .amplitude = -0.8L, .variation = 0.45L};
  return s;
}

TEST(RainTest, TheHashIsTheDefinedMix) {
  EXPECT_EQ(rain::Mix64(0), 0xE220A8397B1DCDAFu);
  EXPECT_EQ(rain::Mix64(1), 0x910A2DEC89025CC1u);
}

TEST(RainTest, DropsAreDrawnExactlyFromTheirFiveHashes) {
  const struct {
    std::int32_t seed;
    int side;
    std::int32_t j;
    Extended amplitude, radius, variation;
    rain::Drop expected;
  } rows[] = {
      // The seed's top bit set: its pattern 0x80000000 sits above the draw numbers.
      {INT32_MIN, 1000, 0, -0.75L, 40, 0.3L, {281, 860, 3763050663u, -0x9F7BE37FF2E44C00p-64L, 0xEE5DEAE7BC484A00p-59L}},
      {INT32_MIN, 1000, 7, -0.75L, 40, 0.3L, {938, 845, 3150186432u, -0xBA06A48D35082A00p-64L, 0xF734493484373000p-59L}},
      {-1, 1024, 999999, -0.75L, 40, 0.3L, {867, 452, 2832168881u, -0xE7E40318583AECCCp-64L, 0xB88BC2661D7CB100p-58L}},
      // No variation: every drop has the amplitude and radius given, exactly.
      {-1, 1024, 999999, 1, 48, 0, {867, 452, 2832168881u, 1, 48}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("seed " + std::to_string(row.seed) + ", drop " + std::to_string(row.j));
    RainSettings settings;
    settings.drops = row.j + 1;
    settings.seed = row.seed;
    settings.amplitude = row.amplitude;
    settings.radius = row.radius;
    settings.variation = row.variation;
    const rain::Drop drop = rain::DropOf(settings, row.side, row.j);
    EXPECT_EQ(drop.x, row.expected.x);
    EXPECT_EQ(drop.y, row.expected.y);
    EXPECT_EQ(drop.birth, row.expected.birth);
    EXPECT_EQ(Bits(drop.amplitude), Bits(row.expected.amplitude));
    EXPECT_EQ(Bits(drop.radius), Bits(row.expected.radius));
  }
}

TEST(RainTest, AgesAreTakenModuloTheLoop) {
  const struct {
    std::uint32_t birth;
    int frame, frames;
    Extended age;
  } rows[] = {
      {0, 0, 1, 0},
      {1, 0, 1, 0xFFFFFFFF00000000p-64L},         // born just after the start: almost a whole loop old
      {0xFFFFFFFFu, 0, 1, 0x1p-32L},              // born just before the end
      {123456789, 3, 7, 0xCCB61CB16DB6DB6Ep-65L},  // 7 does not divide 2^32: one rounded division
      {0, 6, 7, 0xDB6DB6DB6DB6DB6Ep-64L},
      {0xFFFFFFFFu, 2147483646, 2147483647, 0xFFFFFFFEFFFFFFFCp-64L},  // the largest loop, its last frame
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Bits(rain::AgeOf(row.birth, row.frame, row.frames)), Bits(row.age))
        << row.birth << " in frame " << row.frame << " of " << row.frames;
  }
  // Frame N would be frame 0: the loop closes.
  for (const std::uint32_t birth : {0u, 1u, 77777u, 0xFFFFFFFFu})
    EXPECT_EQ(Bits(rain::AgeOf(birth, 7, 7)), Bits(rain::AgeOf(birth, 0, 7)));
}

TEST(RainTest, AFrameHoldsThePresentDropsWithTheirFrontsAndFades) {
  const rain::RainFrame frame(TiledShower(), 3);
  ASSERT_EQ(frame.drops().size(), 22u);
  const struct {
    std::int32_t x, y;
    Extended amplitude, front, fade;
  } first[] = {
      {8, 22, -0xD51E2A8815A0FF5Dp-64L, 0x94A1C9BEE88F3ACAp-60L, 0xE500AEB9115FA1B0p-68L},
      {56, 53, -0xC7758A25CB9B57AFp-64L, 0xBCD2D7CF7A048D74p-61L, 0xBB4FAB52F7C4430Cp-66L},
      {26, 55, -0xCBDDF254DDC05667p-64L, 0xA727F6370477CC4Cp-63L, 0xB063F1B41911CC12p-64L},
  };
  for (std::size_t i = 0; i < std::size(first); ++i) {
    const rain::PresentDrop& drop = frame.drops()[i];
    EXPECT_EQ(drop.x, first[i].x) << i;
    EXPECT_EQ(drop.y, first[i].y) << i;
    EXPECT_EQ(Bits(drop.amplitude), Bits(first[i].amplitude)) << i;
    EXPECT_EQ(Bits(drop.front), Bits(first[i].front)) << i;
    EXPECT_EQ(Bits(drop.fade), Bits(first[i].fade)) << i;
  }
}

TEST(RainTest, APixelAddsEveryDropThatReachesItInOrder) {
  const WaveSettings settings = TiledShower();
  const rain::RainFrame frame(settings, 3);
  const struct {
    int x, y;
    Extended sum;
    const char* what;
  } rows[] = {
      {20, 60, 0x9CFC73CE3542AEFDp-66L, "four packets overlap, one of them across the bottom edge"},
      {0, 12, 0x98553C785B6A7174p-78L, "on the left edge, the packet of a drop at column 61"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Bits(reference::AddDrops(frame, Extended{0}, row.x, row.y, NoFaultChecks{})), Bits(row.sum));
    // The same with every operation checked: nothing faults. The check reads the sticky flags, which an
    // earlier computation on this thread may have left raised.
    numbers::ClearFloatingPointFaults();
    EXPECT_EQ(Bits(reference::AddDrops(frame, Extended{0}, row.x, row.y, ThrowAtFirstFault{})), Bits(row.sum));
    // The silent waves add ±0 and the gain is 1: v = 128 · sum, exactly.
    const Extended v = reference::FirstFaultChecked(
        [&](auto check) { return reference::ScaledHeight(settings, &frame, 0, row.x, row.y, 3, check); });
    EXPECT_EQ(Bits(v), Bits(128 * row.sum));
  }
}

// The index gives a pixel the drops that may reach it; every drop left out must add nothing there. Each
// pixel's sum is compared, as bits, with the sum over every present drop.
TEST(RainTest, TheIndexLeavesOutOnlyDropsThatCannotReach) {
  const struct {
    const char* what;
    WaveSettings settings;
    int frame;
    int step;  // every step-th pixel along each side
  } rows[] = {
      {"a tiling shower", TiledShower(), 3, 1},
      {"a tile whose drops just fit in half of it", [] {
         WaveSettings s = TiledShower();
         s.xTextureSize = {41, 41};
         s.xRain.radius = 14;
         s.xRain.variation = 0.45L;  // 14 × 1.45 = 20.3 ≤ 20.5
         s.xRain.life = 1;
         s.xRain.drops = 60;
         return s;
       }(), 0, 1},
      {"untiled, drops reaching past the edges", [] {
         WaveSettings s = TiledShower();
         s.xTile = false;
         s.xTextureSize = {37, 37};
         s.xRain.radius = 30;
         return s;
       }(), 5, 1},
      {"packets much larger than the picture: the grid coarsens", [] {
         WaveSettings s = Silent(2048);
         s.xRain = {.drops = 20000, .seed = 5, .radius = 100000, .waveLength = 900, .rings = 1000, .life = 1,
                    .amplitude = 0.5L, .variation = 0.5L};
         return s;
       }(), 0, 509},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const rain::RainFrame frame(row.settings, row.frame);
    ASSERT_FALSE(frame.drops().empty());
    const int side = row.settings.xTextureSize[0];
    int reached = 0;
    for (int x = 0; x < side; x += row.step) {
      for (int y = 0; y < side; y += row.step) {
        Extended all = -0.0L;
        for (const rain::PresentDrop& drop : frame.drops()) all = reference::AddDrop(frame, drop, all, x, y, NoFaultChecks{});
        const Extended indexed = reference::AddDrops(frame, -0.0L, x, y, NoFaultChecks{});
        ASSERT_EQ(Bits(indexed), Bits(all)) << "pixel (" << x << ", " << y << ")";
        if (!std::signbit(all) || all != 0) ++reached;
      }
    }
    EXPECT_GT(reached, 0);
  }
}

TEST(RainTest, ADropThatDoesNotReachLeavesANegativeZeroSumAlone) {
  // Four waves of a negative wavelength whose attenuation base is exactly 0 at distance 5: each height is
  // h·0 with h < 0, so the waves' sum is −0. Five drops sit on the pixel with fronts far beyond their
  // packets (W = 0.01): present, but reaching nothing here.
  WaveSettings settings = Silent(1);
  settings.Xo = {3, 3, 3, 3};
  settings.Yo = {4, 4, 4, 4};
  settings.xWaveLength = {-5, -5, -5, -5};
  settings.xAmplitude = {-0.5L, -0.5L, -0.5L, -0.5L};
  settings.xPolarity = {true, true, true, true};
  const Extended still = reference::FirstFaultChecked(
      [&](auto check) { return reference::ScaledHeight(settings, 0, 0, 0, 0, check); });
  ASSERT_EQ(Bits(still), Bits(-0.0L)) << "the waves alone must give −0 for this test to mean anything";

  settings.xRain = {.drops = 5, .seed = 7, .radius = 1000, .waveLength = 0.01L, .rings = 1, .life = 1,
                    .amplitude = 1, .variation = 0.3L};
  const rain::RainFrame frame(settings, 0);
  ASSERT_EQ(frame.drops().size(), 5u);
  const Extended rainy = reference::FirstFaultChecked(
      [&](auto check) { return reference::ScaledHeight(settings, &frame, 0, 0, 0, 0, check); });
  EXPECT_EQ(Bits(rainy), Bits(-0.0L));

  // And so in a float picture.
  HeightMap<float> map;
  BufferedLog log;
  RenderHeightsFloat(settings, map, log, ".");
  ASSERT_EQ(map.samples.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(map.samples[0]), 0x80000000u);
}

TEST(RainTest, ThePeakAddsOneWaveAsStrongAsTheStrongestDrop) {
  WaveSettings settings = TiledShower();
  // amplitude × (1 + variation) = −0.8 × 1.45 = −1.16: the peak of the rain alone.
  EXPECT_EQ(Bits(reference::Peak(settings, NoFaultChecks{})), Bits(-0xBBF2CE2FEAF0EBD7p-65L));
  settings.xAmplitude[0] = 0.5L;
  EXPECT_EQ(Bits(reference::Peak(settings, NoFaultChecks{})), Bits(-0x9B75E36A566E5A04p-67L));
  // No drops: the peak of the waves, whatever the other rain settings hold.
  settings.xRain.drops = 0;
  WaveSettings dry = settings;
  dry.xRain = {};
  EXPECT_EQ(Bits(reference::Peak(settings, NoFaultChecks{})), Bits(reference::Peak(dry, NoFaultChecks{})));
}

// Every renderer gives the reference's samples with rain: the still, frames of a loop, frames rendered
// together, and views.
template <class Target>
std::vector<std::uint8_t> Bytes(const Target& target) {
  if constexpr (std::is_same_v<Target, GrayPicture>) {
    return {target.data(), target.data() + target.size()};
  } else {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(target.samples.data());
    return {begin, begin + target.samples.size() * sizeof(target.samples[0])};
  }
}

template <class Target>
void ExpectRenderIsReference(const WaveSettings& settings, int frame) {
  Target fast, plain;
  BufferedLog fastLog, plainLog;
  RenderFrame(settings, frame, fast, fastLog, ".");
  RenderFrameReference(settings, frame, plain, plainLog, ".");
  EXPECT_EQ(fastLog.lines, plainLog.lines);
  EXPECT_TRUE(Bytes(fast) == Bytes(plain)) << "the samples differ";
}

WaveSettings RainWithWaves() {
  WaveSettings s = TiledShower();
  s.xTextureSize = {48, 48};
  s.Xo = {3, 40, 24, -7};
  s.Yo = {5, 16, 52, 2};
  s.xWaveLength = {7.5L, 4.25L, 11, 3.3L};
  s.xAmplitude = {0.9L, 0.5L, 0.7L, 0.35L};
  s.xPolarity = {true, false, true, false};
  s.xCycles = {1, -2, 0, 3};
  s.xRain.drops = 120;
  return s;
}

TEST(RainRenderTest, EveryRendererGivesTheReferencesSamples) {
  const struct {
    const char* what;
    WaveSettings settings;
  } rows[] = {
      {"rain alone on a tile", TiledShower()},
      {"rain with waves, normalized", [] {
         WaveSettings s = RainWithWaves();
         s.xNormalize = true;
         return s;
       }()},
      {"untiled, very short lives and variation near 1", [] {
         WaveSettings s = RainWithWaves();
         s.xTile = false;
         s.xRain.life = 1e-3L;
         s.xRain.drops = 3000;
         s.xRain.variation = 0.999L;
         return s;
       }()},
  };
  for (const auto& row : rows) {
    for (const int frame : {0, 4}) {
      SCOPED_TRACE(std::string(row.what) + ", frame " + std::to_string(frame));
      ExpectRenderIsReference<GrayPicture>(row.settings, frame);
      ExpectRenderIsReference<HeightMap<std::uint16_t>>(row.settings, frame);
      ExpectRenderIsReference<HeightMap<float>>(row.settings, frame);
    }
  }
}

TEST(RainRenderTest, FramesRenderedTogetherAndViewsAreTheFramesOneByOne) {
  const WaveSettings settings = RainWithWaves();
  std::vector<GrayPicture> frames(7);
  BufferedLog log;
  RenderFrames(settings, 0, std::span<GrayPicture>(frames), log, ".");
  for (int f = 0; f < 7; ++f) {
    GrayPicture one;
    BufferedLog oneLog;
    RenderFrameReference(settings, f, one, oneLog, ".");
    EXPECT_TRUE(Bytes(frames[static_cast<std::size_t>(f)]) == Bytes(one)) << "frame " << f;
  }
  // A view of frame 5 at scattered pixels, edges included.
  const std::vector<std::int32_t> columns = {0, 47, 13, 24, 1};
  const std::vector<std::int32_t> rows = {47, 0, 30, 9};
  std::vector<std::uint8_t> gray;
  ASSERT_FALSE(RenderView(settings, 5, columns, rows, gray));
  for (std::size_t j = 0; j < rows.size(); ++j) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      EXPECT_EQ(gray[j * columns.size() + i], frames[5].at(columns[i], rows[j])) << columns[i] << ", " << rows[j];
  }
}

TEST(RainRenderTest, AFaultStopsAtTheSamePixelAsTheReference) {
  // A wave of negative wavelength faults (invalid) at every pixel beyond its reach, here from (74, 95) on
  // in column order: with rain the picture is rendered the plain way on all cores, and the first fault in
  // column order must still be the one reported, with every pixel before it set and every one after it at
  // the background.
  WaveSettings settings = RainWithWaves();
  settings.xTextureSize = {96, 96};
  settings.xTile = false;
  settings.Xo[1] = 0;
  settings.Yo[1] = 0;
  settings.xWaveLength[1] = -120;
  GrayPicture fast, plain;
  BufferedLog fastLog, plainLog;
  std::optional<numbers::FloatingPointFault> fastFault, plainFault;
  try {
    Render(settings, fast, fastLog, ".");
  } catch (const numbers::FloatingPointError& error) {
    fastFault = error.fault();
  }
  try {
    RenderReference(settings, plain, plainLog, ".");
  } catch (const numbers::FloatingPointError& error) {
    plainFault = error.fault();
  }
  ASSERT_TRUE(plainFault.has_value());
  EXPECT_EQ(fastFault, plainFault);
  EXPECT_TRUE(Bytes(fast) == Bytes(plain)) << "the pictures differ";
  EXPECT_NE(plain.at(74, 94), reference::kBackgroundGray);
  EXPECT_EQ(plain.at(74, 95), reference::kBackgroundGray);
}

TEST(RainRenderTest, RainOutsideItsRangesIsAProgrammingFault) {
  WaveSettings settings = TiledShower();
  settings.xRain.radius = 30;  // 30 × 1.45 > 64 / 2 on the tile
  GrayPicture picture;
  BufferedLog log;
  EXPECT_THROW(Render(settings, picture, log, "."), std::invalid_argument);
  std::vector<std::uint8_t> gray;
  EXPECT_THROW(RenderView(settings, 0, {0}, {0}, gray), std::invalid_argument);
  settings.xRain.drops = 0;  // no rain: nothing else of it is looked at
  EXPECT_NO_THROW(Render(settings, picture, log, "."));
}

}  // namespace
}  // namespace heightfield
