// The drops in the fast path: its double evaluation within its claimed bound, and every sample it gives
// equal to the reference's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "heightfield/fast/kernel.h"
#include "heightfield/fast/rain_pass.h"
#include "heightfield/fast/scene.h"
#include "heightfield/fast/stripes.h"
#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"
#include "numbers/floating_point_faults.h"
#include "tests/heightfield/kernel_targets.h"

namespace heightfield {
namespace {

WaveSettings Rain(int side, bool tile) {
  WaveSettings s;
  s.SizeWaveArrays();
  s.xTextureSize = {side, side};
  s.xTile = tile;
  s.xGain = 1;
  s.xWaveLength = {10, 10, 10, 10};
  s.xCycles = {1, 1, 1, 1};
  s.xFrames = 7;  // 7 does not divide 2^32
  s.xRain = {.drops = 60, .seed = -1, .radius = 14, .waveLength = 3, .rings = 3, .life = 0.6L,
             .amplitude = -0.8L, .variation = 0.45L};
  return s;
}

WaveSettings WithWaves(WaveSettings s) {
  s.Xo = {3, 40, 24, -7};
  s.Yo = {5, 16, 52, 2};
  s.xWaveLength = {7.5L, 4.25L, 11, 3.3L};
  s.xAmplitude = {0.9L, 0.5L, 0.7L, 0.35L};
  s.xPolarity = {true, false, true, false};
  s.xCycles = {1, -2, 0, 3};
  return s;
}

// Scenes that stress the drops' bound and the presence test: packets that overlap densely and cross the
// tile's edges, one ring and many, a wavelength of 0.01 (k above 600), lives of 1 and very short ones,
// variation near 1, Normalize, and a gain that puts many pixels next to a level's edge.
struct RainScene {
  const char* what;
  WaveSettings settings;
};

std::vector<RainScene> Scenes() {
  std::vector<RainScene> scenes;
  scenes.push_back({"dense, negative amplitude, on a tile", Rain(64, true)});
  {
    WaveSettings s = WithWaves(Rain(80, true));
    s.xNormalize = true;
    s.xRain.drops = 150;
    s.xRain.rings = 1;
    scenes.push_back({"one ring, with waves, normalized", s});
  }
  {
    WaveSettings s = Rain(70, false);
    s.xRain.rings = 40;
    s.xRain.waveLength = 0.5L;
    s.xRain.life = 1;
    s.xRain.variation = 0.999L;
    scenes.push_back({"many rings, life 1, variation near 1, untiled", s});
  }
  {
    WaveSettings s = Rain(64, true);
    s.xRain.waveLength = 0.01L;
    s.xRain.rings = 300;
    scenes.push_back({"wavelength 0.01", s});
  }
  {
    WaveSettings s = WithWaves(Rain(72, false));
    s.xRain.drops = 4000;
    s.xRain.life = 1e-3L;
    scenes.push_back({"very short lives", s});
  }
  {
    WaveSettings s = WithWaves(Rain(64, true));
    s.xGain = 3000;
    s.xRain.amplitude = 1;
    scenes.push_back({"a large gain", s});
  }
  {
    // Rain alone (every wave silent) under a negative gain: the silent waves' zeros are −0 once scaled.
    WaveSettings s = Rain(64, true);
    s.xGain = -2;
    s.xNormalize = true;
    scenes.push_back({"rain alone, a negative gain, normalized", s});
  }
  {
    // Rain alone, where a silent wave's distance limit (about 107 pixels at this wavelength) crosses the
    // picture: the pixels beyond it still go to the reference.
    WaveSettings s = Rain(64, false);
    s.Xo[0] = -43;
    s.Yo[0] = 0;
    s.xWaveLength[0] = 1e-5L;
    scenes.push_back({"rain alone, a silent wave's limit within the picture", s});
  }
  return scenes;
}

// Every sample of a side × side field of frame `frame` (row-major) against the reference's.
template <class Sample>
void ExpectSamplesAreReference(const WaveSettings& settings, int frame, const rain::RainFrame& drops,
                               const Sample* samples) {
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  const int side = settings.xTextureSize[0];
  int differences = 0;
  for (int x = 0; x < side; ++x) {
    for (int y = 0; y < side; ++y) {
      Sample expected{};
      reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                            return reference::ScaledHeight(settings, &drops, peak, x, y, frame, check);
                          }),
                          expected);
      const Sample got = samples[static_cast<std::size_t>(y) * side + x];
      bool same = std::memcmp(&got, &expected, sizeof(Sample)) == 0;
      // Double heights (for normal maps) are only held within the bound, as without rain.
      if constexpr (std::is_same_v<Sample, double>) same = std::fabs(got - expected) <= 1e-9 * (1 + std::fabs(expected));
      if (!same && ++differences <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(differences, 0);
}

template <class Sample>
void ExpectFastIsReference(const WaveSettings& settings, int frame, bool mostlyDecided = false) {
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  const rain::RainFrame drops(settings, frame);
  const int side = settings.xTextureSize[0];
  const auto scene = fast::PrepareScene(settings, peak, side, side, frame, false, &drops);
  ASSERT_TRUE(scene.has_value());
  ASSERT_TRUE(scene->rain != nullptr);
  const auto pixels = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  std::vector<Sample> samples(pixels, reference::BackgroundSample<Sample>());
  RenderProgress progress(nullptr, static_cast<std::int64_t>(pixels));
  fast::PixelTally tally;
  Sample* data = samples.data();
  fast::RenderPixels(settings, peak, *scene, data, side, side, progress, &tally);
  // Most pixels some drop reaches are decided in double, not left to the reference.
  if (mostlyDecided) {
    EXPECT_LT(tally.reference.load(), static_cast<std::int64_t>(pixels) / 4);
  }
  ExpectSamplesAreReference(settings, frame, drops, samples.data());
}

TEST(RainFastPathTest, EverySampleIsTheReferences) {
  for (const RainScene& scene : Scenes()) {
    for (const int frame : {0, 3}) {
      SCOPED_TRACE(std::string(scene.what) + ", frame " + std::to_string(frame));
      ExpectFastIsReference<std::uint8_t>(scene.settings, frame, std::string(scene.what) != "wavelength 0.01");
      ExpectFastIsReference<std::uint16_t>(scene.settings, frame);
      ExpectFastIsReference<float>(scene.settings, frame);
      ExpectFastIsReference<double>(scene.settings, frame);
    }
  }
}

// Every wave silent and no rain: the reference's sum is +0 at every pixel (Wave::silent), so the kernel
// decides every float sample itself, +0 or −0 by the sign of the gain, bit for bit.
TEST(RainFastPathTest, SilentWavesGiveSignedZerosWithoutTheTiers) {
  for (const Extended gain : {1.0L, -1.0L, -0.0L}) {
    for (const bool tile : {false, true}) {
      WaveSettings s = Rain(48, tile);
      s.xRain.drops = 0;
      s.xGain = gain;
      s.xFrames = 1;
      const Extended peak = reference::Peak(s, reference::NoFaultChecks{});
      const auto scene = fast::PrepareScene(s, peak, 48, 48);
      ASSERT_TRUE(scene.has_value());
      std::vector<float> samples(48 * 48, 1.0f);
      RenderProgress progress(nullptr, 48 * 48);
      fast::PixelTally tally;
      fast::RenderPixels(s, peak, *scene, samples.data(), 48, 48, progress, &tally);
      EXPECT_EQ(tally.middle.load() + tally.reference.load(), 0);
      const float expected = std::signbit(gain) ? -0.0f : 0.0f;
      for (const float sample : samples) ASSERT_EQ(std::memcmp(&sample, &expected, sizeof(float)), 0);
      // And so the reference gives, at a few pixels.
      for (const int at : {0, 7, 48 * 48 - 1}) {
        float plain = 1;
        reference::ToSample(reference::ScaledHeight(s, peak, at % 48, at / 48, 0, reference::NoFaultChecks{}), plain);
        EXPECT_EQ(std::memcmp(&plain, &expected, sizeof(float)), 0);
      }
    }
  }
}

// A −0 sum of the waves stays −0 where drops are present in the frame but reach no pixel's packet, and
// the float sample shows it.
TEST(RainFastPathTest, ANegativeZeroSumStaysNegativeZero) {
  // Four waves of a negative wavelength whose attenuation base is exactly 0 at the pixel: their sum is −0.
  WaveSettings s = Rain(1, false);
  s.xFrames = 1;
  s.Xo = {3, 3, 3, 3};
  s.Yo = {4, 4, 4, 4};
  s.xWaveLength = {-5, -5, -5, -5};
  s.xAmplitude = {-0.5L, -0.5L, -0.5L, -0.5L};
  s.xPolarity = {true, true, true, true};
  s.xRain = {.drops = 5, .seed = 7, .radius = 1000, .waveLength = 0.01L, .rings = 1, .life = 1,
             .amplitude = 1, .variation = 0.3L};
  ExpectFastIsReference<float>(s, 0);
}

// The double evaluation of a drop against the reference's, at pixels in and around its packet, pixel by
// pixel (DropHeight, the library's cosine) and in a table (EvaluateDropTable, the kernel's, on every
// target): where it decides presence it is right, and where present its height is within drop.error.
class RainDropTableTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(RainDropTableTest);

TEST_P(RainDropTableTest, ADropsDoubleHeightIsWithinItsBound) {
  std::mt19937_64 random(25);
  for (const Extended waveLength : {0.01L, 0.7L, 6.0L, 250.0L}) {
    WaveSettings s = Rain(4096, false);
    s.xFrames = 1;
    s.xRain.drops = 200;
    s.xRain.radius = 1500;
    s.xRain.life = 1;
    s.xRain.waveLength = waveLength;
    s.xRain.rings = 7;
    s.xRain.amplitude = -3.5L;
    s.xRain.variation = 0.9L;
    const rain::RainFrame frame(s, 0);
    const auto scene = fast::PrepareRainScene(frame, 0);
    ASSERT_FALSE(scene->drops.empty());
    int decided = 0;
    // One drop's evaluation at the pixel (X − dx, Y − dy) against the reference's.
    const auto check = [&](std::size_t j, std::int64_t dx, std::int64_t dy, bool present, double h, const char* how) {
      const rain::PresentDrop& drop = frame.drops()[j];
      const std::int64_t d2 = dx * dx + dy * dy;
      const Extended rho = std::sqrt(static_cast<Extended>(d2)) - drop.front;
      const bool reaches = rho > -frame.packetWidth() && rho <= 0;
      ASSERT_EQ(present, reaches) << how << ", d² " << d2;
      if (!reaches) return;
      // The reference's height alone: from a sum of 0 (0 + h is h), the drop's centre moved to 0.
      rain::PresentDrop alone = drop;
      alone.x = 0;
      alone.y = 0;
      const Extended expected = reference::AddDrop(frame, alone, Extended{0}, static_cast<int>(-dx),
                                                   static_cast<int>(-dy), reference::NoFaultChecks{});
      EXPECT_LE(std::fabs(static_cast<Extended>(h) - expected), static_cast<Extended>(scene->drops[j].error))
          << how << ", wavelength " << static_cast<double>(waveLength) << ", d² " << d2;
    };
    for (std::size_t j = 0; j < scene->drops.size(); ++j) {
      const fast::RainDrop& drop = scene->drops[j];
      const rain::PresentDrop& present = frame.drops()[j];
      std::uniform_real_distribution<double> angle(0, 6.283185307179586);
      std::uniform_real_distribution<double> across(-1.2, 0.2);
      // Pixel by pixel, across the packet and beyond both its ends.
      for (int i = 0; i < 300; ++i) {
        const double r = static_cast<double>(present.front) + across(random) * static_cast<double>(frame.packetWidth());
        const double a = angle(random);
        const auto dx = static_cast<std::int64_t>(std::llround(r * std::cos(a)));
        const auto dy = static_cast<std::int64_t>(std::llround(r * std::sin(a)));
        bool isPresent = false;
        double h = 0;
        if (!fast::DropHeight(*scene, drop, dx * dx + dy * dy, isPresent, h)) continue;
        ++decided;
        check(j, dx, dy, isPresent, h, "pixel by pixel");
      }
      // In tables over the d² near the packet's two ends, on both sides: at every square d² = d·d there.
      if (j % 10 != 0) continue;
      const auto frontEnd = std::llround(static_cast<double>(present.front));
      const auto backEnd = std::llround(static_cast<double>(present.front - frame.packetWidth()));
      for (const std::int64_t end : {frontEnd, backEnd}) {
        const std::int64_t from = std::max<std::int64_t>(0, end - 12);
        const std::int64_t to = std::max<std::int64_t>(0, end + 12);
        const std::int64_t first = from * from;
        const auto count = static_cast<std::size_t>(to * to - first + 1);
        std::vector<std::uint8_t> state(count);
        std::vector<double> height(count);
        fast::EvaluateDropTable(*scene, drop, first, count, state.data(), height.data());
        // The table at listed d² only (the squares here) is the same, entry for entry.
        std::vector<double> squares;
        for (std::int64_t d = from; d <= to; ++d) squares.push_back(static_cast<double>(d * d));
        std::vector<std::uint8_t> listedState(count);
        std::vector<double> listedHeight(count);
        fast::EvaluateDropTableAt(*scene, drop, first, squares.data(), squares.size(), listedState.data(),
                                  listedHeight.data());
        for (std::int64_t d = from; d <= to; ++d) {
          const auto entry = static_cast<std::size_t>(d * d - first);
          ASSERT_EQ(listedState[entry], state[entry]) << "d² " << d * d;
          ASSERT_EQ(std::memcmp(&listedHeight[entry], &height[entry], sizeof(double)), 0) << "d² " << d * d;
        }
        for (std::int64_t d = from; d <= to; ++d) {
          const auto entry = static_cast<std::size_t>(d * d - first);
          ASSERT_TRUE(state[entry] >= 1 && state[entry] <= 3) << "d² " << d * d;
          if (state[entry] == 3) continue;
          ++decided;
          check(j, d, 0, state[entry] == 2, height[entry], "in a table");
        }
      }
    }
    EXPECT_GT(decided, 0);
  }
}

// A sampled view (the preview) through the fast path: at each pixel it samples, the reference's sample.
// The columns and rows repeat, skip, run backwards and, untiled, leave the picture on both sides; the
// view is wider than a stripe.
TEST(RainFastPathTest, ViewsAreTheReferencesAtTheirPixels) {
  for (const RainScene& scene : Scenes()) {
    const WaveSettings& settings = scene.settings;
    const int side = settings.xTextureSize[0];
    std::vector<std::int32_t> columns;
    for (int i = 0; i < 70; ++i) columns.push_back(settings.xTile ? (i * 7) % side : i * 7 / 4 - 25);
    columns.push_back(columns[3]);
    std::vector<std::int32_t> rows;
    for (int i = side + 6; i >= -6; i -= 3) rows.push_back(settings.xTile ? ((i % side) + side) % side : i);
    for (const int frame : {0, 5}) {
      SCOPED_TRACE(std::string(scene.what) + ", frame " + std::to_string(frame));
      const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
      const rain::RainFrame drops(settings, frame);
      const auto fastScene = fast::PrepareScene(settings, peak, side, side, frame, false, &drops);
      ASSERT_TRUE(fastScene.has_value());
      std::vector<std::uint8_t> gray(columns.size() * rows.size(), reference::kBackgroundGray);
      std::vector<double> heights(columns.size() * rows.size(), reference::BackgroundSample<double>());
      RenderProgress progress(nullptr, static_cast<std::int64_t>(2 * gray.size()));
      ASSERT_FALSE(fast::RenderPixelsAt(settings, peak, *fastScene, columns, rows, gray.data(), progress));
      ASSERT_FALSE(fast::RenderPixelsAt(settings, peak, *fastScene, columns, rows, heights.data(), progress));
      int differences = 0;
      for (std::size_t j = 0; j < rows.size(); ++j) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const Extended v = reference::FirstFaultChecked([&](auto check) {
            return reference::ScaledHeight(settings, &drops, peak, columns[i], rows[j], frame, check);
          });
          std::uint8_t level = 0;
          double height = 0;
          reference::ToSample(v, level);
          reference::ToSample(v, height);
          const std::size_t at = j * columns.size() + i;
          const bool same = gray[at] == level && std::fabs(heights[at] - height) <= 1e-9 * (1 + std::fabs(height));
          if (!same && ++differences <= 5) ADD_FAILURE() << "pixel (" << columns[i] << ", " << rows[j] << ")";
        }
      }
      EXPECT_EQ(differences, 0);
    }
  }
}

// Frames of a loop rendered together (the loop kernel, then each frame's drops) are the reference's at
// every pixel: 7 frames, which do not divide 2^32, and 34, more than one pass of the loop kernel takes.
template <class Target>
void ExpectLoopIsReference(const WaveSettings& settings, const std::vector<int>& frames) {
  std::vector<Target> targets(static_cast<std::size_t>(settings.xFrames));
  DiscardingLog log;
  RenderFrames(settings, 0, std::span<Target>(targets), log, ".");
  for (const int f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const Target& target = targets[static_cast<std::size_t>(f)];
    if constexpr (std::is_same_v<Target, GrayPicture>) {
      ExpectSamplesAreReference(settings, f, rain::RainFrame(settings, f), target.data());
    } else {
      ExpectSamplesAreReference(settings, f, rain::RainFrame(settings, f), target.samples.data());
    }
  }
}

TEST(RainFastPathTest, LoopFramesAreTheReferences) {
  for (const RainScene& scene : Scenes()) {
    SCOPED_TRACE(scene.what);
    ExpectLoopIsReference<GrayPicture>(scene.settings, {0, 3, 6});
    ExpectLoopIsReference<HeightMap<std::uint16_t>>(scene.settings, {0, 5});
    ExpectLoopIsReference<HeightMap<float>>(scene.settings, {1, 6});
  }
  WaveSettings longer = WithWaves(Rain(40, true));
  longer.xFrames = 34;
  longer.xRain.life = 0.1L;
  longer.xRain.radius = 8;
  ExpectLoopIsReference<GrayPicture>(longer, {0, 31, 32, 33});
}

// The loop closes: frame N, were it drawn, would be frame 0. With the waves silent the whole of a frame is
// its drops, so the reference of frame N with frame N's drops gives frame 0 as rendered, at every pixel.
TEST(RainFastPathTest, TheFrameAfterTheLastIsTheFirst) {
  const WaveSettings settings = Rain(64, true);
  std::vector<HeightMap<float>> targets(static_cast<std::size_t>(settings.xFrames));
  DiscardingLog log;
  RenderFrames(settings, 0, std::span<HeightMap<float>>(targets), log, ".");
  ExpectSamplesAreReference(settings, settings.xFrames, rain::RainFrame(settings, settings.xFrames),
                            targets[0].samples.data());
}

}  // namespace
}  // namespace heightfield
