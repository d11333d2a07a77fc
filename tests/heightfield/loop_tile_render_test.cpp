// Frames of a loop and tiles: the fast renderer against the plain extended evaluation, and the properties
// that make a loop close and a tile repeat without a seam, checked as bits, on every SIMD target the kernel
// is compiled for.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "heightfield/fast_render.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/render_progress.h"
#include "heightfield/render_reference.h"
#include "numbers/floating_point_faults.h"
#include "tests/heightfield/kernel_targets.h"

namespace heightfield {
namespace {

WaveSettings Scene(int side) {
  WaveSettings s;
  s.SizeWaveArrays();
  s.xTextureSize = {side, side};
  s.xGain = 1;
  s.Xo = {3, side - 2, side / 2, -7};
  s.Yo = {5, side / 3, side + 4, 2};
  s.xWaveLength = {7.5L, 4.25L, 11, 3.3L};
  s.xAmplitude = {0.9L, 0.5L, 0.7L, 0.35L};
  s.xPolarity = {true, false, true, false};
  s.xCycles = {1, -2, 0, 3};
  return s;
}

// A rendered frame as a user could see it: the samples, the log, the fault.
template <class Target>
struct Outcome {
  Target target;
  std::vector<std::string> log;
  std::optional<numbers::FloatingPointFault> fault;
};

template <class Target, class Call>
Outcome<Target> Rendered(Call call) {
  Outcome<Target> outcome;
  BufferedLog log;
  try {
    call(outcome.target, log);
  } catch (const numbers::FloatingPointError& error) {
    outcome.fault = error.fault();
  }
  outcome.log = log.lines;
  return outcome;
}

std::vector<std::uint8_t> Bytes(const GrayPicture& picture) { return {picture.data(), picture.data() + picture.size()}; }
template <class Sample>
std::vector<std::uint8_t> Bytes(const HeightMap<Sample>& map) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(map.samples.data());
  return {begin, begin + map.samples.size() * sizeof(Sample)};
}

template <class Target>
void ExpectFastEqualsReference(const WaveSettings& settings, int frame) {
  const auto fast = Rendered<Target>([&](Target& t, SettingsLog& log) { RenderFrame(settings, frame, t, log, "."); });
  const auto reference =
      Rendered<Target>([&](Target& t, SettingsLog& log) { RenderFrameReference(settings, frame, t, log, "."); });
  EXPECT_EQ(fast.fault, reference.fault);
  EXPECT_EQ(fast.log, reference.log);
  EXPECT_TRUE(Bytes(fast.target) == Bytes(reference.target)) << "the samples differ";
}

class LoopTileRenderTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(LoopTileRenderTest);

TEST_P(LoopTileRenderTest, EveryFrameAndTileIsTheExtendedDefinitionAtEveryPixel) {
  const struct {
    const char* what;
    bool tile;
    int frames;
    int side;
    std::int32_t farCentre;  // wave 4's centre, far outside the texture unless 0
  } rows[] = {
      {"a loop of 7 frames (no cycle count divides it)", false, 7, 37, 0},
      {"a tile", true, 1, 40, 0},
      {"a tiling loop of 12, odd side", true, 12, 33, 0},
      {"centres far outside, tiled", true, 5, 32, -2000000017},
      {"centres far outside, untiled loop", false, 5, 24, 1000000},
  };
  for (const auto& row : rows) {
    WaveSettings settings = Scene(row.side);
    settings.xTile = row.tile;
    settings.xFrames = row.frames;
    if (row.farCentre != 0) {
      settings.Xo[3] = row.farCentre;
      settings.Yo[3] = row.farCentre / 3;
    }
    for (int frame : {0, 1, row.frames / 2, row.frames - 1}) {
      if (frame >= row.frames) continue;
      SCOPED_TRACE(std::string(row.what) + ", frame " + std::to_string(frame));
      ExpectFastEqualsReference<GrayPicture>(settings, frame);
      ExpectFastEqualsReference<HeightMap<std::uint16_t>>(settings, frame);
      ExpectFastEqualsReference<HeightMap<float>>(settings, frame);
    }
  }
}

TEST_P(LoopTileRenderTest, FrameZeroIsTheStillPictureAndAWholeTurnChangesNothing) {
  WaveSettings still = Scene(29);
  GrayPicture expected;
  BufferedLog log;
  Render(still, expected, log, ".");
  WaveSettings loop = still;
  loop.xFrames = 9;
  GrayPicture frame;
  RenderFrame(loop, 0, frame, log, ".");
  EXPECT_TRUE(Bytes(frame) == Bytes(expected));
  // Cycles of 0 or of a multiple of the frame count put every wave back where it was in every frame.
  loop.xCycles = {0, 9, -18, 0};
  for (int f = 1; f < 9; ++f) {
    RenderFrame(loop, f, frame, log, ".");
    EXPECT_TRUE(Bytes(frame) == Bytes(expected)) << "frame " << f;
  }
  EXPECT_THROW(RenderFrame(loop, 9, frame, log, "."), std::invalid_argument);
  EXPECT_THROW(RenderFrame(loop, -1, frame, log, "."), std::invalid_argument);
}

TEST_P(LoopTileRenderTest, HalfACycleIsTheOtherPolarityExactly) {
  // In frame 1 of 2 with one cycle, φ' = 0 + 1/2: a wave of true polarity is the false-polarity wave,
  // the same operations on the same values.
  WaveSettings loop = Scene(31);
  loop.xPolarity = {true, true, true, true};
  loop.xCycles = {1, 1, 1, 1};
  loop.xFrames = 2;
  WaveSettings flipped = loop;
  flipped.xPolarity = {false, false, false, false};
  flipped.xFrames = 1;
  for (bool tile : {false, true}) {
    loop.xTile = flipped.xTile = tile;
    HeightMap<float> a, b;
    BufferedLog log;
    RenderFrame(loop, 1, a, log, ".");
    RenderFrame(flipped, 0, b, log, ".");
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "tile " << tile;
  }
}

TEST_P(LoopTileRenderTest, ATileRepeatsItsCentresAndRollsWithThem) {
  const int side = 36;
  WaveSettings settings = Scene(side);
  settings.xTile = true;
  HeightMap<float> base;
  BufferedLog log;
  RenderFrame(settings, 0, base, log, ".");
  // Every centre moved by (a, b): the same picture rolled by (a, b), to the bit, across the edges.
  WaveSettings moved = settings;
  const int a = 13, b = -5;
  for (std::size_t i = 0; i < 4; ++i) {
    moved.Xo[i] += a;
    moved.Yo[i] += b;
  }
  HeightMap<float> rolled;
  RenderFrame(moved, 0, rolled, log, ".");
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(rolled.at((x + a + side) % side, (y + b + side) % side)),
                std::bit_cast<std::uint32_t>(base.at(x, y)))
          << x << "," << y;
  // A centre moved by whole tiles changes nothing.
  WaveSettings far = settings;
  far.Xo[2] += 7 * side;
  far.Yo[1] -= 3 * side;
  HeightMap<float> same;
  RenderFrame(far, 0, same, log, ".");
  EXPECT_TRUE(Bytes(same) == Bytes(base));
}

TEST_P(LoopTileRenderTest, AWaveAddsNothingFromHalfTheTileOn) {
  WaveSettings settings = Scene(20);
  settings.xTile = true;
  settings.xAmplitude = {0.9L, 0, 0, 0};
  settings.Xo[0] = settings.Yo[0] = 4;
  HeightMap<std::uint16_t> levels;
  BufferedLog log;
  RenderFrame(settings, 0, levels, log, ".");
  int flat = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int dx = ((4 - x) % 20 + 20) % 20, dy = ((4 - y) % 20 + 20) % 20;
      const int wx = 2 * dx <= 20 ? dx : dx - 20, wy = 2 * dy <= 20 ? dy : dy - 20;
      if (4 * (wx * wx + wy * wy) >= 400) {
        ASSERT_EQ(levels.at(x, y), 32768) << x << "," << y;
        ++flat;
      }
    }
  EXPECT_GT(flat, 50);  // the corners of the tile around the centre's image
}

template <class Target>
void ExpectFramesEqualFrameByFrame(const WaveSettings& settings, int first, int count);

// The pixels of `settings` (frame 0) the kernel leaves to the middle tier or the reference, for samples of
// type Sample.
template <class Sample>
std::int64_t PixelsLeftOpen(const WaveSettings& settings) {
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  const int side = settings.xTextureSize[0];
  const auto scene = fast::PrepareScene(settings, peak, side, side);
  if (!scene) {
    ADD_FAILURE() << "the scene is not one the fast path takes";
    return 0;
  }
  std::vector<Sample> samples(static_cast<std::size_t>(side) * static_cast<std::size_t>(side),
                              reference::BackgroundSample<Sample>());
  RenderProgress progress(nullptr, std::int64_t{side} * side);
  fast::PixelTally tally;
  fast::RenderPixels(settings, peak, *scene, samples.data(), side, side, progress, &tally);
  return tally.middle.load() + tally.reference.load();
}

TEST_P(LoopTileRenderTest, WhereNoWaveReachesTheSampleIsAZeroDecidedWithoutABound) {
  // Centres near one corner of a tile of 100: a fifth of it lies beyond every wave's reach, where the
  // reference adds only +0. Its 16-bit level (0 is an edge of floor(256·v)) and its float (whose sign is
  // that of the gain over the peak) are decided there without a bound; silent waves (amplitude 0) reach
  // nowhere, and with none audible the float zeros keep the reference's own sum of signed zeros.
  const int side = 100;
  const struct {
    const char* what;
    bool tile;
    Extended gain;
    bool normalize;
    std::array<Extended, 4> amplitudes;
  } rows[] = {
      {"a tile", true, 1, false, {0.9L, 0.5L, 0.7L, 0.35L}},
      {"a negative gain: −0", true, -1, false, {0.9L, 0.5L, 0.7L, 0.35L}},
      {"normalized by a negative peak: −0", true, 1, true, {-0.9L, -0.5L, -0.7L, -0.35L}},
      {"a negative gain over a negative peak: +0", true, -0.5L, true, {-0.9L, -0.5L, -0.7L, -0.35L}},
      {"a gain of −0", true, -0.0L, false, {0.9L, 0.5L, 0.7L, 0.35L}},
      {"silent waves among audible ones", true, 1, false, {0, 0.5L, 0, 0.35L}},
      {"every wave silent, tiled", true, 1, false, {0, -0.0L, 0, 0}},
      {"every wave silent, untiled", false, 1, true, {0, -0.0L, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WaveSettings settings = Scene(side);
    settings.Xo = {2, side - 3, 5, 1};
    settings.Yo = {4, 1, side - 2, side - 6};
    settings.xTile = row.tile;
    settings.xGain = row.gain;
    settings.xNormalize = row.normalize;
    settings.xFrames = 4;
    for (std::size_t i = 0; i < 4; ++i) settings.xAmplitude[i] = row.amplitudes[i];
    for (const int frame : {0, 3}) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ExpectFastEqualsReference<GrayPicture>(settings, frame);
      ExpectFastEqualsReference<HeightMap<std::uint16_t>>(settings, frame);
      ExpectFastEqualsReference<HeightMap<float>>(settings, frame);
    }
    // The loop kernel decides the same zeros.
    ExpectFramesEqualFrameByFrame<HeightMap<std::uint16_t>>(settings, 0, 4);
    ExpectFramesEqualFrameByFrame<HeightMap<float>>(settings, 0, 4);
  }

  // Decided in the kernel: no zero goes to the middle tier or the reference.
  WaveSettings corner = Scene(side);
  corner.Xo = {2, side - 3, 5, 1};
  corner.Yo = {4, 1, side - 2, side - 6};
  corner.xTile = true;
  EXPECT_LT(PixelsLeftOpen<std::uint16_t>(corner), side * side / 100);
  EXPECT_LT(PixelsLeftOpen<float>(corner), side * side / 20);
  corner.xAmplitude = {0, 0, 0, 0};
  corner.xTile = false;
  EXPECT_EQ(PixelsLeftOpen<std::uint16_t>(corner), 0);
}

TEST_P(LoopTileRenderTest, FaultsComeFromPixelsWithinAWavesReachOnly) {
  // A negative wavelength faults where r exceeds |λ|: on a tile of side 8 a wave reaches r < 4.
  const struct {
    const char* what;
    long double waveLength;
    bool tile;
    std::optional<numbers::FloatingPointFault> fault;
  } rows[] = {
      {"beyond the reach: no fault on a tile", -5, true, std::nullopt},
      {"the same wave untiled faults", -5, false, numbers::FloatingPointFault::InvalidOperation},
      {"within the reach", -2.5L, true, numbers::FloatingPointFault::InvalidOperation},
      {"a zero wavelength at its first pixel in reach", 0, true, numbers::FloatingPointFault::DivisionByZero},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WaveSettings settings = Scene(8);
    settings.xTile = row.tile;
    settings.xFrames = 3;
    settings.xWaveLength[2] = row.waveLength;
    settings.Xo[2] = 6;
    settings.Yo[2] = 5;
    for (int frame : {0, 2}) {
      const auto fast =
          Rendered<GrayPicture>([&](GrayPicture& t, SettingsLog& log) { RenderFrame(settings, frame, t, log, "."); });
      EXPECT_EQ(fast.fault, row.fault);
      ExpectFastEqualsReference<GrayPicture>(settings, frame);
    }
  }
}

// The frames' shared pass gives each frame exactly what RenderFrame gives it, in passes of up to 16 frames.
template <class Target>
void ExpectFramesEqualFrameByFrame(const WaveSettings& settings, int first, int count) {
  std::vector<Target> together(static_cast<std::size_t>(count));
  BufferedLog log;
  RenderFrames(settings, first, std::span<Target>(together), log, ".");
  EXPECT_EQ(log.lines.size(), 1u);  // one peak line
  for (int i = 0; i < count; ++i) {
    Target alone;
    BufferedLog aloneLog;
    RenderFrame(settings, first + i, alone, aloneLog, ".");
    ASSERT_TRUE(Bytes(together[static_cast<std::size_t>(i)]) == Bytes(alone)) << "frame " << first + i;
  }
}

TEST_P(LoopTileRenderTest, FramesRenderedTogetherAreTheFramesRenderedOneByOne) {
  WaveSettings settings = Scene(45);
  settings.xFrames = 37;  // two passes, the second of 5 frames
  settings.xCycles = {3, -1, 0, 7};
  for (bool tile : {false, true}) {
    SCOPED_TRACE(tile ? "tile" : "still");
    settings.xTile = tile;
    ExpectFramesEqualFrameByFrame<GrayPicture>(settings, 0, 37);
    ExpectFramesEqualFrameByFrame<HeightMap<std::uint16_t>>(settings, 2, 33);
    ExpectFramesEqualFrameByFrame<HeightMap<float>>(settings, 5, 32);
  }
}

TEST_P(LoopTileRenderTest, AFaultInFramesRenderedTogetherNamesItsFrameAndLeavesItAsRenderFrameDoes) {
  WaveSettings settings = Scene(9);
  settings.xFrames = 6;
  settings.xWaveLength[1] = -2;  // invalid at the first pixel beyond r = 2 from (7, 3), in every frame
  std::vector<GrayPicture> together(3);
  BufferedLog log;
  try {
    RenderFrames(settings, 2, std::span<GrayPicture>(together), log, ".");
    ADD_FAILURE() << "no fault";
  } catch (const FrameFault& fault) {
    EXPECT_EQ(fault.frame(), 2);
    EXPECT_EQ(fault.fault(), numbers::FloatingPointFault::InvalidOperation);
  }
  GrayPicture alone;
  EXPECT_THROW(RenderFrame(settings, 2, alone, log, "."), numbers::FloatingPointError);
  EXPECT_TRUE(Bytes(together[0]) == Bytes(alone));
}

}  // namespace
}  // namespace heightfield
