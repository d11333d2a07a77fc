// Render against RenderReference: the fast path must give the same gray levels, log lines and faults as the
// plain extended evaluation on every scene, including the ones built to sit on a truncation edge.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/fast_render.h"
#include "heightfield/render.h"
#include "heightfield/render_reference.h"
#include "numbers/floating_point_faults.h"

namespace heightfield {
namespace {

using numbers::FloatingPointError;
using numbers::FloatingPointFault;
using RenderFunction = void (*)(const WaveSettings&, GrayPicture&, SettingsLog&, std::string_view);

class RecordingLog : public SettingsLog {
 public:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Everything a render leaves behind that a user could see.
struct Outcome {
  GrayPicture picture;
  std::vector<std::string> log;
  std::optional<FloatingPointFault> fault;
};

// The picture starts at the scene's size but another gray: Render repaints it in place, and every pixel it
// does not set must still come out 127.
Outcome RenderWith(RenderFunction render, const WaveSettings& settings) {
  Outcome outcome{GrayPicture(settings.xTextureSize[0], settings.xTextureSize[1], 9), {}, std::nullopt};
  RecordingLog log;
  try {
    render(settings, outcome.picture, log, ",");
  } catch (const FloatingPointError& error) {
    outcome.fault = error.fault();
  }
  outcome.log = log.lines;
  return outcome;
}

// Fast and reference outcomes must agree in every pixel; the first few differing pixels are named.
void ExpectSameOutcome(const WaveSettings& settings) {
  const Outcome fast = RenderWith(&Render, settings);
  const Outcome reference = RenderWith(&RenderReference, settings);

  EXPECT_EQ(fast.log, reference.log);
  EXPECT_EQ(fast.fault, reference.fault);
  ASSERT_EQ(fast.picture.width(), reference.picture.width());
  ASSERT_EQ(fast.picture.height(), reference.picture.height());
  int differing = 0;
  // Column order, so the first one named is the first the renderers disagree on.
  for (int x = 0; x < fast.picture.width(); ++x) {
    for (int y = 0; y < fast.picture.height(); ++y) {
      if (fast.picture.at(x, y) == reference.picture.at(x, y)) continue;
      if (++differing <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): fast " << int{fast.picture.at(x, y)}
                      << ", reference " << int{reference.picture.at(x, y)};
      }
    }
  }
  EXPECT_EQ(differing, 0) << "pixels that differ";
}

std::string Describe(const WaveSettings& s) {
  std::string text = "texture " + std::to_string(s.xTextureSize[0]) + " x " + std::to_string(s.xTextureSize[1]) +
                     ", gain " + std::to_string(static_cast<double>(s.xGain)) +
                     (s.xNormalize ? ", normalized" : "");
  for (std::size_t i = 0; i < kWaveCount; ++i) {
    text += "\n  wave at (" + std::to_string(s.Xo[i]) + ", " + std::to_string(s.Yo[i]) + ") wavelength " +
            std::to_string(static_cast<double>(s.xWaveLength[i])) + " amplitude " +
            std::to_string(static_cast<double>(s.xAmplitude[i])) + (s.xPolarity[i] ? " polarity" : "");
  }
  return text;
}

WaveSettings Defaults(int width, int height) {
  WaveSettings s = ripplesmith::bench::StoredDefaults(width);
  s.xTextureSize = {width, height};
  return s;
}

// Scenes named for the behaviour they pin, on a picture small enough for the reference.
struct NamedScene {
  const char* name;
  std::function<void(WaveSettings&)> change;
};

void PrintTo(const NamedScene& scene, std::ostream* os) { *os << scene.name; }

class FastRenderSceneTest : public ::testing::TestWithParam<NamedScene> {};

TEST_P(FastRenderSceneTest, SameAsReference) {
  WaveSettings settings = Defaults(17, 23);
  GetParam().change(settings);
  SCOPED_TRACE(Describe(settings));
  ExpectSameOutcome(settings);
}

const Extended kDenormal = std::numeric_limits<Extended>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Scenes, FastRenderSceneTest,
    ::testing::Values(
        NamedScene{"Defaults", [](WaveSettings&) {}},
        NamedScene{"FourWaves", [](WaveSettings& s) {
                     s = ripplesmith::bench::FourWaves(64);
                     s.xTextureSize = {64, 64};
                   }},
        NamedScene{"NormalizeAllSilent",
                   [](WaveSettings& s) {
                     s.xAmplitude[0] = 0;
                     s.xNormalize = true;
                   }},
        NamedScene{"ZeroGain", [](WaveSettings& s) { s.xGain = 0; }},
        NamedScene{"NegativeGain", [](WaveSettings& s) { s.xGain = -3.5L; }},
        NamedScene{"HugeGainClamps", [](WaveSettings& s) { s.xGain = 1e100L; }},
        NamedScene{"FarCentre", [](WaveSettings& s) {
                     s.Xo[0] = -2'000'000'000;
                     s.xGain = 1e4L;
                   }},
        // Faults: the first faulting pixel in column order, the pixels before it and the log must match.
        NamedScene{"ZeroWavelength", [](WaveSettings& s) { s.xWaveLength[2] = 0; }},
        NamedScene{"NegativeWavelength", [](WaveSettings& s) { s.xWaveLength[0] = -5; }},
        // The centre sits inside the picture: the fault comes after whole clean columns.
        NamedScene{"NegativeWavelengthLateFault",
                   [](WaveSettings& s) {
                     s.Xo[0] = 9;
                     s.Yo[0] = 30;
                     s.xWaveLength[0] = -12.25L;
                     s.xAmplitude[1] = 0.7L;
                     s.Xo[1] = 3;
                   }},
        NamedScene{"DenormalWavelength", [](WaveSettings& s) { s.xWaveLength[1] = kDenormal; }},
        NamedScene{"TinyWavelength", [](WaveSettings& s) { s.xWaveLength[0] = 1e-3L; }},
        NamedScene{"GainOverflows", [](WaveSettings& s) { s.xGain = 1e4932L; }},
        // Gain × 128 is finite but v overflows where the height is large.
        NamedScene{"ScaledHeightOverflows", [](WaveSettings& s) { s.xGain = 1e4930L; }},
        NamedScene{"AmplitudeOverflowsPeak", [](WaveSettings& s) { s.xAmplitude[0] = 1e1300L; }},
        // A tiny peak: the division makes v overflow.
        NamedScene{"TinyPeakNormalized",
                   [](WaveSettings& s) {
                     s.xAmplitude[0] = 1e-4000L;
                     s.xNormalize = true;
                   }}),
    [](const ::testing::TestParamInfo<NamedScene>& info) { return std::string(info.param.name); });

// Pictures large enough for several threads, each taking stripes of 64 columns: the fault, the undecided
// pixels and the pixels that must stay 127 after the fault lie in different stripes.
INSTANTIATE_TEST_SUITE_P(
    Stripes, FastRenderSceneTest,
    ::testing::Values(
        NamedScene{"FourWaves", [](WaveSettings& s) {
                     s = ripplesmith::bench::FourWaves(256);
                     s.xTextureSize = {256, 224};
                   }},
        // Distance 250 from (−60, 112) is first exceeded at (164, 0), in the third stripe; the fourth is
        // rendered meanwhile and must be reset.
        NamedScene{"NegativeWavelengthFaultInThirdStripe",
                   [](WaveSettings& s) {
                     s.xTextureSize = {256, 224};
                     s.Xo[0] = -60;
                     s.Yo[0] = 112;
                     s.xWaveLength[0] = -250;
                     s.xAmplitude[1] = 0.9L;
                     s.Xo[1] = 200;
                     s.Yo[1] = 30;
                     s.xNormalize = true;
                   }},
        // v just below 100 everywhere (see FastRenderEdgeTest), closer the nearer the centre: about a
        // thousand pixels around it cannot be decided in double, the rest lie just far enough below.
        NamedScene{"TruncationEdgeAroundCentre",
                   [](WaveSettings& s) {
                     s.xTextureSize = {256, 224};
                     s.Xo[0] = 128;
                     s.Yo[0] = 112;
                     s.xWaveLength[0] = 1e14L;
                     s.xPolarity[0] = true;
                     s.xNormalize = true;
                     s.xGain = 100.0L / 128;
                   }}),
    [](const ::testing::TestParamInfo<NamedScene>& info) { return std::string(info.param.name); });

// The bound takes Highway's cosine to be within 6·2^-53 of the cosine of its argument on the reduced range
// (its documented 3 ulp for results below 1). Checked against cosl, over 2^11 times more accurate, on a
// dense grid over [−4, 4] and at the arguments next to the zeros and extremes of the cosine.
TEST(FastRenderCosineTest, WithinTheErrorTheBoundAssumes) {
  using std::numbers::pi;
  std::vector<double> arguments;
  constexpr int kGrid = 1 << 20;
  for (int i = 0; i <= kGrid; ++i) arguments.push_back(-4.0 + 8.0 * i / kGrid);
  for (const double centre : {0.0, pi / 2, pi, -pi / 2, -pi}) {
    double below = centre;
    double above = centre;
    for (int step = 0; step < 1000; ++step) {
      arguments.push_back(below = std::nextafter(below, -10.0));
      arguments.push_back(above = std::nextafter(above, 10.0));
    }
  }
  std::vector<double> cosines(arguments.size());
  fast::VectorCosine(arguments.data(), cosines.data(), arguments.size());

  long double worst = 0;
  double worstArgument = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const long double error = std::fabs(cosines[i] - std::cos(static_cast<long double>(arguments[i])));
    if (error > worst) {
      worst = error;
      worstArgument = arguments[i];
    }
  }
  EXPECT_LE(worst, 6 * 0x1p-53L) << "at " << worstArgument;
}

// Random scenes from a fixed seed. The raw output of mt19937_64 is fixed by the standard, so the scenes are
// the same everywhere; the distributions of <random> are not, hence the small helpers.
class SceneMaker {
 public:
  explicit SceneMaker(std::uint64_t seed) : engine_(seed) {}

  double Unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
  int Between(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Chance(double p) { return Unit() < p; }
  // Magnitudes spread evenly in the exponent, 10^low to 10^high.
  Extended LogUniform(double low, double high) {
    return std::pow(10.0L, static_cast<Extended>(low + (high - low) * Unit()));
  }

  WaveSettings Scene(int width, int height) {
    WaveSettings s = Defaults(width, height);
    for (std::size_t i = 0; i < kWaveCount; ++i) {
      // Centres inside, near and far outside the picture.
      const int reach = Chance(0.2) ? 5000 : 2 * std::max(width, height);
      s.Xo[i] = Between(-reach, reach);
      s.Yo[i] = Between(-reach, reach);
      Extended waveLength = Chance(0.15) ? LogUniform(-6, 1) : LogUniform(0, 3);
      if (Chance(0.1)) waveLength = -waveLength;
      s.xWaveLength[i] = waveLength;
      s.xAmplitude[i] = Chance(0.2) ? 0 : (Chance(0.5) ? 1 : -1) * LogUniform(-3, 0.7);
      s.xPolarity[i] = Chance(0.5);
    }
    // Gains from tiny to ones that clamp nearly every pixel.
    s.xGain = (Chance(0.9) ? 1 : -1) * LogUniform(-2, 3);
    s.xNormalize = Chance(0.5);
    return s;
  }

 private:
  std::mt19937_64 engine_;
};

TEST(FastRenderRandomTest, SameAsReference) {
  SceneMaker maker(20240607);
  for (int n = 0; n < 160; ++n) {
    const bool square = n % 2 == 1;
    const WaveSettings settings = maker.Scene(square ? 64 : 17, square ? 64 : 23);
    SCOPED_TRACE("scene " + std::to_string(n) + ": " + Describe(settings));
    ExpectSameOutcome(settings);
    if (HasFailure()) break;
  }
}

// Scenes built to sit on a truncation edge. One wave with polarity on and a wavelength so long that θ is
// nearly 0 and the attenuation nearly 1 everywhere: normalized, v is just below gain × 128 at every pixel,
// by an amount that grows with the distance and that double precision alone cannot resolve. The gains put
// gain × 128 on an integer and one unit in the last place either side of it.
TEST(FastRenderEdgeTest, ScaledHeightAtTruncationEdge) {
  for (const Extended waveLength : {1e13L, 1e15L, 1e16L, 1e18L}) {
    for (const Extended level : {1.0L, 37.0L, 127.0L, 128.0L, -1.0L, -100.0L, -127.0L, -128.0L}) {
      for (const int step : {-1, 0, 1}) {
        WaveSettings settings = Defaults(17, 23);
        settings.Xo[0] = 8;
        settings.Yo[0] = 11;
        settings.xWaveLength[0] = waveLength;
        settings.xPolarity[0] = true;
        settings.xNormalize = true;
        Extended gain = level / 128;
        if (step != 0) gain = std::nextafter(gain, step * std::numeric_limits<Extended>::infinity());
        settings.xGain = gain;
        SCOPED_TRACE(Describe(settings));
        ExpectSameOutcome(settings);
      }
    }
  }
}

// The benchmark scenes at full size. The four-wave scene takes the reference about half a minute.
TEST(FastRenderBenchmarkSceneTest, StoredDefaults512) { ExpectSameOutcome(ripplesmith::bench::StoredDefaults(512)); }

TEST(FastRenderBenchmarkSceneTest, FourWaves2048) { ExpectSameOutcome(ripplesmith::bench::FourWaves(2048)); }

}  // namespace
}  // namespace heightfield
