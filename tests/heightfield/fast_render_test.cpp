// Render against RenderReference: the fast path must give the same gray levels, log lines and faults as the
// plain extended evaluation on every scene, including the ones built to sit on a truncation edge. The
// tests that reach the vector kernel run on every SIMD target it is compiled for (kernel_targets.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/fast/middle_tier.h"
#include "heightfield/fast/testing.h"
#include "heightfield/fast_render.h"
#include "heightfield/height_map.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/render_progress.h"
#include "heightfield/render_reference.h"
#include "numbers/floating_point_faults.h"
#include "tests/heightfield/kernel_targets.h"

namespace heightfield {
namespace {

using numbers::FloatingPointError;
using numbers::FloatingPointFault;

// The four kinds of output, each with its fast renderer and its oracle. A picture or map starts at the
// scene's size but another value: the renderers repaint it in place, and every sample they do not set must
// still come out at the background.
struct Gray {
  using Target = GrayPicture;
  static constexpr const char* kName = "gray";
  static Target Start(int width, int height) { return GrayPicture(width, height, 9); }
  static void Fast(const WaveSettings& s, Target& t, SettingsLog& log) { Render(s, t, log, ","); }
  static void Reference(const WaveSettings& s, Target& t, SettingsLog& log) { RenderReference(s, t, log, ","); }
  static std::uint8_t At(const Target& t, int x, int y) { return t.at(x, y); }
};

template <class Sample>
HeightMap<Sample> StartMap(int width, int height) {
  const auto count = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  return {width, height, heightfield::PictureSamples<Sample>(count, Sample{9})};
}

struct Height16 {
  using Target = HeightMap<std::uint16_t>;
  static constexpr const char* kName = "16-bit";
  static Target Start(int width, int height) { return StartMap<std::uint16_t>(width, height); }
  static void Fast(const WaveSettings& s, Target& t, SettingsLog& log) { RenderHeights16(s, t, log, ","); }
  static void Reference(const WaveSettings& s, Target& t, SettingsLog& log) {
    RenderHeights16Reference(s, t, log, ",");
  }
  static std::uint16_t At(const Target& t, int x, int y) { return t.at(x, y); }
};

struct HeightFloat {
  using Target = HeightMap<float>;
  static constexpr const char* kName = "float";
  static Target Start(int width, int height) { return StartMap<float>(width, height); }
  static void Fast(const WaveSettings& s, Target& t, SettingsLog& log) { RenderHeightsFloat(s, t, log, ","); }
  static void Reference(const WaveSettings& s, Target& t, SettingsLog& log) {
    RenderHeightsFloatReference(s, t, log, ",");
  }
  // Compared as bits: signed zeros, subnormals and infinities included.
  static std::uint32_t At(const Target& t, int x, int y) { return std::bit_cast<std::uint32_t>(t.at(x, y)); }
};

// Everything a render leaves behind that a user could see.
template <class Kind>
struct Outcome {
  typename Kind::Target target;
  std::vector<std::string> log;
  std::optional<FloatingPointFault> fault;
};

template <class Kind, class RenderCall>
Outcome<Kind> RenderWith(RenderCall render, const WaveSettings& settings) {
  Outcome<Kind> outcome{Kind::Start(settings.xTextureSize[0], settings.xTextureSize[1]), {}, std::nullopt};
  BufferedLog log;
  try {
    render(settings, outcome.target, log);
  } catch (const FloatingPointError& error) {
    outcome.fault = error.fault();
  }
  outcome.log = log.lines;
  return outcome;
}

int Width(const GrayPicture& picture) { return picture.width(); }
int Height(const GrayPicture& picture) { return picture.height(); }
template <class Sample>
int Width(const HeightMap<Sample>& map) { return map.width; }
template <class Sample>
int Height(const HeightMap<Sample>& map) { return map.height; }
std::uint8_t* Data(GrayPicture& picture) { return picture.data(); }
template <class Sample>
Sample* Data(HeightMap<Sample>& map) { return map.samples.data(); }

// Fast and reference outcomes of one kind must agree in every sample; the first few differing ones are
// named. Returns the number of differing samples.
template <class Kind>
int CompareSamples(const typename Kind::Target& fast, const typename Kind::Target& reference) {
  int differing = 0;
  // Column order, so the first one named is the first the renderers disagree on.
  for (int x = 0; x < Width(fast); ++x) {
    for (int y = 0; y < Height(fast); ++y) {
      const auto a = Kind::At(fast, x, y);
      const auto b = Kind::At(reference, x, y);
      if (a == b) continue;
      if (++differing <= 5) {
        ADD_FAILURE() << Kind::kName << " pixel (" << x << ", " << y << "): fast " << std::uint64_t{a}
                      << ", reference " << std::uint64_t{b};
      }
    }
  }
  return differing;
}

template <class Kind>
void ExpectSameOutcomeOf(const WaveSettings& settings) {
  SCOPED_TRACE(Kind::kName);
  const auto fast = RenderWith<Kind>(&Kind::Fast, settings);
  const auto reference = RenderWith<Kind>(&Kind::Reference, settings);

  EXPECT_EQ(fast.log, reference.log);
  EXPECT_EQ(fast.fault, reference.fault);
  ASSERT_EQ(Width(fast.target), Width(reference.target));
  ASSERT_EQ(Height(fast.target), Height(reference.target));
  EXPECT_EQ(CompareSamples<Kind>(fast.target, reference.target), 0) << "samples that differ";
}

// Double heights need only be within the fast path's bound of the reference (and bit for bit where the
// scene is rendered by the reference alone); the log and the fault must be the same.
void ExpectCloseDoubleHeights(const WaveSettings& settings) {
  SCOPED_TRACE("double");
  const auto render = [](auto call) {
    return [call](const WaveSettings& s, HeightMap<double>& map, SettingsLog& log) { call(s, map, log, ","); };
  };
  struct DoubleKind {
    using Target = HeightMap<double>;
    static Target Start(int width, int height) { return StartMap<double>(width, height); }
  };
  const auto fast = RenderWith<DoubleKind>(
      render([](const WaveSettings& s, HeightMap<double>& m, SettingsLog& l, std::string_view d) {
        RenderHeightsDouble(s, m, l, d);
      }),
      settings);
  const auto reference = RenderWith<DoubleKind>(
      render([](const WaveSettings& s, HeightMap<double>& m, SettingsLog& l, std::string_view d) {
        RenderHeightsDoubleReference(s, m, l, d);
      }),
      settings);
  EXPECT_EQ(fast.log, reference.log);
  EXPECT_EQ(fast.fault, reference.fault);
  ASSERT_EQ(fast.target.samples.size(), reference.target.samples.size());

  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  const auto scene = fast::PrepareScene(settings, peak, fast.target.width, fast.target.height);
  const double bound = scene ? scene->bound / 128 : 0;
  int differing = 0;
  for (std::size_t i = 0; i < fast.target.samples.size(); ++i) {
    const double a = fast.target.samples[i];
    const double b = reference.target.samples[i];
    if (a == b) continue;
    if (std::fabs(a - b) <= bound + std::fabs(b) * 0x1p-52 + 0x1p-1074) continue;
    if (++differing <= 5) ADD_FAILURE() << "sample " << i << ": fast " << a << ", reference " << b;
  }
  EXPECT_EQ(differing, 0) << "samples beyond the bound";
}

// Every kind of output against its oracle.
void ExpectSameOutcome(const WaveSettings& settings) {
  ExpectSameOutcomeOf<Gray>(settings);
  ExpectSameOutcomeOf<Height16>(settings);
  ExpectSameOutcomeOf<HeightFloat>(settings);
  ExpectCloseDoubleHeights(settings);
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

class FastRenderSceneTest : public KernelTargetTestWith<NamedScene> {};

TEST_P(FastRenderSceneTest, SameAsReference) {
  WaveSettings settings = Defaults(17, 23);
  GetParam().change(settings);
  SCOPED_TRACE(Describe(settings));
  ExpectSameOutcome(settings);
}

const Extended kDenormal = std::numeric_limits<Extended>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Scenes, FastRenderSceneTest,
    ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()), ::testing::Values(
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
        // The 32-bit extremes, whose magnitude or offset a 32-bit sum would overflow: plainly, and on a tile.
        NamedScene{"ExtremeCentres",
                   [](WaveSettings& s) {
                     s.Xo[0] = INT32_MIN;
                     s.Yo[0] = INT32_MAX;
                     s.Xo[1] = INT32_MAX;
                     s.Yo[1] = INT32_MIN;
                     s.xAmplitude[1] = 0.7L;
                     s.xWaveLength[1] = 3.3L;
                     s.xGain = 1e5L;
                   }},
        NamedScene{"ExtremeCentresOnATile",
                   [](WaveSettings& s) {
                     s.xTextureSize = {16, 16};
                     s.xTile = true;
                     s.Xo[0] = INT32_MIN;
                     s.Yo[0] = INT32_MAX;
                     s.Xo[1] = INT32_MAX;
                     s.Yo[1] = INT32_MIN;
                     s.xAmplitude[1] = 0.7L;
                     s.xWaveLength[1] = 3.3L;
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
                   }})),
    hwy::TestParamTargetNameAndT<NamedScene>);

// Pictures large enough for several threads, each taking stripes of 64 columns: the fault, the undecided
// pixels and the pixels that must stay 127 after the fault lie in different stripes.
INSTANTIATE_TEST_SUITE_P(
    Stripes, FastRenderSceneTest,
    ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()), ::testing::Values(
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
                   }})),
    hwy::TestParamTargetNameAndT<NamedScene>);

// A dense grid over [−4, 4] and the arguments next to the zeros and extremes of the cosine and sine and
// the fold at π/2.
std::vector<double> KernelFunctionArguments() {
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
  return arguments;
}

// Checks a kernel function against the library's extended one, over 2^11 times more accurate, on those
// arguments: within the 64·2^-53 the bound takes for it (derived in approximations-inl.h).
void ExpectWithinTheBound(void (*vectorFunction)(const double*, double*, std::size_t),
                          long double (*exact)(long double)) {
  const std::vector<double> arguments = KernelFunctionArguments();
  std::vector<double> values(arguments.size());
  vectorFunction(arguments.data(), values.data(), arguments.size());
  long double worst = 0;
  double worstArgument = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const long double error = std::fabs(values[i] - exact(static_cast<long double>(arguments[i])));
    if (error > worst) {
      worst = error;
      worstArgument = arguments[i];
    }
  }
  EXPECT_LE(worst, 64 * 0x1p-53L) << "at " << worstArgument;
}

class FastRenderCosineTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(FastRenderCosineTest);

TEST_P(FastRenderCosineTest, WithinTheErrorTheBoundAssumes) {
  ExpectWithinTheBound(fast::VectorCosine, [](long double t) { return std::cos(t); });
}

// The loop kernel's sine, held to the same.
TEST_P(FastRenderCosineTest, TheLoopKernelsSineIsWithinTheErrorTheBoundAssumes) {
  ExpectWithinTheBound(fast::VectorSine, [](long double t) { return std::sin(t); });
}

// The level kernel's cosine takes θ whole: on the reduced range and on arguments up to kMaxTheta, the
// largest multiples of π/2 among them included, within the 2^-32 + 30u + u·|θ|/16 its bound assumes
// (approximations-inl.h, LevelCosine).
TEST_P(FastRenderCosineTest, TheLevelKernelsCosineIsWithinTheErrorTheBoundAssumes) {
  std::vector<double> arguments = KernelFunctionArguments();
  std::mt19937_64 engine(1618);
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::ldexp(static_cast<double>(engine() >> 11) * 0x1p-53, static_cast<int>(engine() % 27));
    arguments.push_back(i % 2 == 0 ? magnitude : -magnitude);
  }
  for (const double quarters : {1.0, 3.0, 1e3 + 1, 4e7 + 1, 0x1p25 - 1}) {
    double at = quarters * std::numbers::pi / 2;
    for (int step = 0; step < 100 && at <= fast::kMaxTheta; ++step) arguments.push_back(at = std::nextafter(at, 0x1p30));
  }
  arguments.push_back(fast::kMaxTheta);
  arguments.push_back(-fast::kMaxTheta);
  std::vector<double> values(arguments.size());
  fast::VectorLevelCosine(arguments.data(), values.data(), arguments.size());
  int worse = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const long double t = arguments[i];
    const long double allowed = 0x1p-32L + 30 * 0x1p-53L + std::fabs(t) * 0x1p-57L;
    const long double error = std::fabs(values[i] - std::cos(t));
    if (!(error <= allowed) && ++worse <= 3) {
      ADD_FAILURE() << "at " << arguments[i] << ": error " << static_cast<double>(error) << ", allowed "
                    << static_cast<double>(allowed);
    }
  }
}

// The level kernel's 1/√ of the attenuation base, from 1/16 (the smallest base the kernel takes) up, and
// around powers of two, where the estimate's table steps: within the 2^-27 relative its bound assumes.
TEST_P(FastRenderCosineTest, TheLevelKernelsInverseSqrtIsWithinTheErrorTheBoundAssumes) {
  std::vector<double> bases;
  for (int i = 0; i <= 1 << 18; ++i) bases.push_back(0.0625 + i * 0x1p-14);
  for (int exponent = -4; exponent <= 60; ++exponent) {
    for (int step = -300; step <= 300; ++step) bases.push_back(std::ldexp(1.0 + step * 0x1p-12, exponent));
  }
  std::vector<double> values(bases.size());
  fast::VectorInverseSqrtEstimate(bases.data(), values.data(), bases.size());
  long double worst = 0;
  double worstBase = 0;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const long double exact = 1 / std::sqrt(static_cast<long double>(bases[i]));
    const long double error = std::fabs(values[i] - exact) / exact;
    if (!(error <= worst)) {
      worst = error;
      worstBase = bases[i];
    }
  }
  EXPECT_LE(worst, 0x1p-27L) << "at " << worstBase;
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

class FastRenderRandomTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(FastRenderRandomTest);

TEST_P(FastRenderRandomTest, SameAsReference) {
  SceneMaker maker(20240607);
  for (int n = 0; n < 160; ++n) {
    const bool square = n % 2 == 1;
    const WaveSettings settings = maker.Scene(square ? 64 : 17, square ? 64 : 23);
    SCOPED_TRACE("scene " + std::to_string(n) + ": " + Describe(settings));
    ExpectSameOutcome(settings);
    if (HasFailure()) break;
  }
}

class FastRenderEdgeTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(FastRenderEdgeTest);

// Scenes built to sit on a truncation edge. One wave with polarity on and a wavelength so long that θ is
// nearly 0 and the attenuation nearly 1 everywhere: normalized, v is just below gain × 128 at every pixel,
// by an amount that grows with the distance and that double precision alone cannot resolve. The gains put
// gain × 128 on an integer and one unit in the last place either side of it.
TEST_P(FastRenderEdgeTest, ScaledHeightAtTruncationEdge) {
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

// The same construction for the edges of the finer samples: gain × 128 is put on a multiple of 1/256
// (16-bit levels) or on 128 times a binary32 rounding midpoint (float heights), and one unit in the last
// place either side of it.
WaveSettings EdgeScene(Extended waveLength, Extended gain) {
  WaveSettings settings = Defaults(17, 23);
  settings.Xo[0] = 8;
  settings.Yo[0] = 11;
  settings.xWaveLength[0] = waveLength;
  settings.xPolarity[0] = true;
  settings.xNormalize = true;
  settings.xGain = gain;
  return settings;
}

// Gray levels: v on the truncation edges ±1, 37, 127, −100 and the clamps ±128.
const Extended kGrayEdgeGains[] = {1.0L / 128, 37.0L / 128, 127.0L / 128, 1.0L,
                                   -1.0L / 128, -100.0L / 128, -127.0L / 128, -1.0L};

// v = k/256 for k = ±1, 3, 255, 12345, −256, and ±32767 (the last steps: 127.99609375 and up is 65535, and
// below −32767/256 everything is 0); −128 is the black end, where nothing steps.
const Extended kSixteenBitEdgeGains[] = {1.0L / 32768,     3.0L / 32768,     255.0L / 32768, 12345.0L / 32768,
                                         32767.0L / 32768, -1.0L / 32768,    -256.0L / 32768, -32767.0L / 32768,
                                         -1.0L};
// v / 128 = gain: midpoints between binary32 neighbours in the middle of a binade, just below a power of
// two (where the lower neighbour is half as far), across the normal/subnormal border, among subnormals,
// the tie that rounds to zero, and the overflow threshold.
const Extended kFloatEdgeGains[] = {1 + 0x1p-24L,        1 - 0x1p-25L,         -(1 + 0x1p-24L),
                                    0x1p-126L + 0x1p-150L, 0x1p-126L - 0x1p-150L, 0x3p-150L,
                                    0x1p-150L,           -0x1p-150L,           0x1p128L - 0x1p103L,
                                    -(0x1p128L - 0x1p103L), 0x1.fffffep0L * 0x1p-2L + 0x1p-26L};

template <class Kind>
void ExpectSameOutcomeOnEdges(const Extended* gains, std::size_t count) {
  for (const Extended waveLength : {1e15L, 1e16L, 1e18L}) {
    for (std::size_t g = 0; g < count; ++g) {
      for (const int step : {-1, 0, 1}) {
        Extended gain = gains[g];
        if (step != 0) gain = std::nextafter(gain, step * std::numeric_limits<Extended>::infinity());
        const WaveSettings settings = EdgeScene(waveLength, gain);
        SCOPED_TRACE(Describe(settings));
        ExpectSameOutcomeOf<Kind>(settings);
      }
    }
  }
}

TEST_P(FastRenderEdgeTest, SixteenBitLevelsAtTheirEdges) {
  ExpectSameOutcomeOnEdges<Height16>(std::begin(kSixteenBitEdgeGains), std::size(kSixteenBitEdgeGains));
}

TEST_P(FastRenderEdgeTest, FloatHeightsAtRoundingMidpoints) {
  ExpectSameOutcomeOnEdges<HeightFloat>(std::begin(kFloatEdgeGains), std::size(kFloatEdgeGains));
}

// The samples of RenderPixels on a scene whose bounds `change` has altered, against the reference: the
// number that differ. `tally` counts the tiers.
template <class Kind, class Change>
int DifferingSamplesWith(const WaveSettings& settings, Change change, fast::PixelTally* tally = nullptr) {
  const auto reference = RenderWith<Kind>(&Kind::Reference, settings);
  const int width = Width(reference.target);
  const int height = Height(reference.target);
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  auto scene = fast::PrepareScene(settings, peak, width, height);
  if (!scene || reference.fault) return 0;
  change(*scene);
  auto fast = reference.target;
  using Sample = std::remove_pointer_t<decltype(Data(fast))>;
  const std::int64_t pixels = std::int64_t{width} * height;
  std::fill(Data(fast), Data(fast) + pixels, reference::BackgroundSample<Sample>());
  RenderProgress progress(nullptr, pixels);
  fast::RenderPixels(settings, peak, *scene, Data(fast), width, height, progress, tally);
  int differing = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) differing += Kind::At(fast, x, y) != Kind::At(reference.target, x, y);
  }
  return differing;
}

// Every edge scene of a list (gain on an edge and one unit in the last place either side) through `each`.
template <class Each>
void ForEachEdgeScene(const Extended* gains, std::size_t count, Each each) {
  for (const Extended waveLength : {1e15L, 1e16L, 1e18L}) {
    for (std::size_t g = 0; g < count; ++g) {
      for (const int step : {-1, 0, 1}) {
        Extended gain = gains[g];
        if (step != 0) gain = std::nextafter(gain, step * std::numeric_limits<Extended>::infinity());
        each(EdgeScene(waveLength, gain));
      }
    }
  }
}

// The edge scenes above only test the decision if the double result alone would get some of their pixels
// wrong: with the bound taken as 0 (and the middle tier's too, or it would put them right), the fast path
// must differ from the reference somewhere in them.
template <class Kind>
int DifferingSamplesWithoutBound(const Extended* gains, std::size_t count) {
  int differing = 0;
  ForEachEdgeScene(gains, count, [&](const WaveSettings& settings) {
    differing += DifferingSamplesWith<Kind>(settings, [](fast::Scene& scene) {
      scene.bound = 0;
      scene.levelBound = 0;
      scene.extendedBound = 0;
    });
  });
  return differing;
}

TEST_P(FastRenderEdgeTest, EdgeScenesNeedTheBound) {
  EXPECT_GT(DifferingSamplesWithoutBound<Gray>(std::begin(kGrayEdgeGains), std::size(kGrayEdgeGains)), 0);
  EXPECT_GT(DifferingSamplesWithoutBound<Height16>(std::begin(kSixteenBitEdgeGains), std::size(kSixteenBitEdgeGains)),
            0);
  EXPECT_GT(DifferingSamplesWithoutBound<HeightFloat>(std::begin(kFloatEdgeGains), std::size(kFloatEdgeGains)), 0);
}

// `settings` (at gain 1/128, where a pixel's v is `v`) with the gain that puts that pixel's v on `edge`, and
// with that gain a unit or two in the last place either side.
void AddScenesAtEdge(const WaveSettings& settings, Extended v, Extended edge, std::vector<WaveSettings>& scenes) {
  for (int step = -2; step <= 2; ++step) {
    Extended gain = edge / v;
    for (int i = 0; i < std::abs(step); ++i) gain = std::nextafter(gain, step * HUGE_VALL);
    WaveSettings atEdge = settings;
    atEdge.xGain = gain / 128;
    scenes.push_back(atEdge);
  }
}

// Float heights far from their wave's centre, where the kernel's error grows with θ and shrinks with the
// attenuation, and a pixel's own bound is a small part of the scene's. The gain puts v on a midpoint
// between two binary32 values at a few pixels, and a unit or two in the last place beside it: the kernel
// must leave those to the reference, and with the bounds a hundredth of what they are, it must be caught
// deciding some wrongly. The middle tier is left out (its bound infinite) so that only the kernel decides.
std::vector<WaveSettings> FarFloatMidpointScenes(bool tile) {
  WaveSettings settings = Defaults(24, 24);
  settings.Xo[0] = tile ? 3 : -3000;
  settings.Yo[0] = tile ? 5 : -2000;
  settings.xWaveLength[0] = tile ? 1.37L : 7.3L;
  settings.xAmplitude[0] = 1.9L;
  settings.xTile = tile;
  settings.xGain = 1.0L / 128;
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  std::vector<WaveSettings> scenes;
  for (int x = 2; x < 24; x += 5) {
    for (int y = 1; y < 24; y += 7) {
      const Extended v = reference::ScaledHeight(settings, peak, x, y, 0, reference::NoFaultChecks{});
      if (std::fabs(v) < 1e-3L) continue;
      // v/128 is the height; the midpoint above the binary32 value it rounds to, times 128, is the edge.
      const float height = static_cast<float>(v / 128);
      const Extended edge =
          128 * ((static_cast<Extended>(height) + std::nextafter(height, v > 0 ? HUGE_VALF : -HUGE_VALF)) / 2);
      AddScenesAtEdge(settings, v, edge, scenes);
    }
  }
  return scenes;
}

TEST_P(FastRenderEdgeTest, FloatHeightsFarFromTheCentreUnderEachPixelsOwnBound) {
  for (const bool tile : {false, true}) {
    SCOPED_TRACE(tile ? "tile" : "still");
    const std::vector<WaveSettings> scenes = FarFloatMidpointScenes(tile);
    ASSERT_FALSE(scenes.empty());
    int differing = 0;
    int differingWithSmallerBounds = 0;
    for (const WaveSettings& settings : scenes) {
      differing += DifferingSamplesWith<HeightFloat>(settings, [](fast::Scene& scene) { scene.extendedBound = HUGE_VALL; });
      differingWithSmallerBounds += DifferingSamplesWith<HeightFloat>(settings, [](fast::Scene& scene) {
        scene.bound /= 100;
        scene.extendedBound = HUGE_VALL;
      });
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(differingWithSmallerBounds, 0) << "these scenes do not need the pixels' bounds";
  }
}

// What the float kernel's bound assumes of its attenuation estimate: times 1 + 2^-7 at least 1/√b for every
// base from 1/16 up, and still an estimate, not a bound far above.
TEST_P(FastRenderCosineTest, TheFloatBoundsAttenuationEstimateLiesBelowItsMargin) {
  std::vector<double> bases;
  for (int i = 0; i <= 1 << 16; ++i) bases.push_back(0.0625 + i * 0x1p-12);
  for (int exponent = -4; exponent <= 1030; exponent += 3) {
    for (int step = -50; step <= 50; ++step) {
      const double base = std::ldexp(1.0 + step * 0x1p-9, exponent);
      if (std::isfinite(base)) bases.push_back(base);
    }
  }
  bases.push_back(std::numeric_limits<double>::max());
  std::vector<double> values(bases.size());
  fast::VectorAttenuationEstimate(bases.data(), values.data(), bases.size());
  int worse = 0;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const long double exact = 1 / std::sqrt(static_cast<long double>(bases[i]));
    const long double above = values[i] * (1 + 0x1p-7L);
    const bool close = bases[i] > 0x1p100 || values[i] <= 1.01L * exact;
    if (!(above >= exact && close) && ++worse <= 3) {
      ADD_FAILURE() << "at " << bases[i] << ": estimate " << values[i] << ", 1/sqrt " << static_cast<double>(exact);
    }
  }
}

// The middle tier. With the double bound infinite, every pixel within the kernel's limits goes to it: on
// edge scenes and random ones it must decide most of them and still agree with the reference bit for bit.
void EverythingToTheMiddleTier(fast::Scene& scene) { scene.bound = scene.levelBound = HUGE_VAL; }

std::vector<WaveSettings> EdgeScenes(const Extended* gains, std::size_t count) {
  std::vector<WaveSettings> scenes;
  ForEachEdgeScene(gains, count, [&](const WaveSettings& settings) { scenes.push_back(settings); });
  return scenes;
}


// In the edge scenes above θ is nearly 0 and the middle tier's v is the reference's to the last bit, so
// they cannot show that its bound is needed. These can: the four-wave scene, where the two differ by a few
// units in the last place at many pixels, with the gain set so that at such a pixel v lies on `edge` or a
// unit or two in the last place beside it. Gain × 128 is G and v = G·(S/peak) with S/peak the same for
// every gain, so G = edge / (S/peak) at gain 1/128 puts v within a unit of the edge.
std::vector<WaveSettings> MiddleTierEdgeScenes(Extended edge) {
  WaveSettings settings = ripplesmith::bench::FourWaves(24);
  settings.xTextureSize = {24, 24};
  settings.xGain = 1.0L / 128;
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  const auto scene = fast::PrepareScene(settings, peak, 24, 24);
  std::vector<WaveSettings> scenes;
  if (!scene) return scenes;
  int found = 0;
  for (int x = 0; x < 24 && found < 4; ++x) {
    for (int y = 0; y < 24 && found < 4; ++y) {
      const Extended exact = reference::ScaledHeight(settings, peak, x, y, 0, reference::NoFaultChecks{});
      if (std::fabs(exact) < 0.05L || exact == fast::ExtendedScaledHeight(*scene, x, y)) continue;
      ++found;
      AddScenesAtEdge(settings, exact, edge, scenes);
    }
  }
  return scenes;
}

template <class Kind>
void ExpectMiddleTierDecides(const std::vector<WaveSettings>& edgeScenes,
                             const std::vector<WaveSettings>& needingItsBound) {
  SCOPED_TRACE(Kind::kName);
  fast::PixelTally tally;
  int differing = 0;
  for (const WaveSettings& settings : edgeScenes) {
    differing += DifferingSamplesWith<Kind>(settings, EverythingToTheMiddleTier, &tally);
  }
  int differingWithout = 0;
  for (const WaveSettings& settings : needingItsBound) {
    differing += DifferingSamplesWith<Kind>(settings, EverythingToTheMiddleTier, &tally);
    differingWithout += DifferingSamplesWith<Kind>(settings, [](fast::Scene& scene) {
      scene.bound = scene.levelBound = HUGE_VAL;
      scene.extendedBound = 0;
    });
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(tally.middle.load(), 0);
  EXPECT_GT(tally.reference.load(), 0) << "the middle tier's bound never left a pixel undecided";
  EXPECT_GT(differingWithout, 0) << "the middle tier's bound is not needed by these scenes";
}

TEST(FastRenderMiddleTierTest, DecidesEdgeScenesLikeTheReference) {
  ExpectMiddleTierDecides<Gray>(EdgeScenes(std::begin(kGrayEdgeGains), std::size(kGrayEdgeGains)),
                                MiddleTierEdgeScenes(37));
  ExpectMiddleTierDecides<Height16>(EdgeScenes(std::begin(kSixteenBitEdgeGains), std::size(kSixteenBitEdgeGains)),
                                    MiddleTierEdgeScenes(12345.0L / 256));
  // 128 times the midpoint between the binary32 values 1 and 1 + 2^-23.
  ExpectMiddleTierDecides<HeightFloat>(EdgeScenes(std::begin(kFloatEdgeGains), std::size(kFloatEdgeGains)),
                                       MiddleTierEdgeScenes(128 + 0x1p-17L));
}

// Gray and 16-bit levels come from a kernel whose 1/√ of the attenuation base is an estimate, always a
// little low, by up to some 2^-27.5 (approximations-inl.h, EstimatedInverseSqrt): far more than the rest of its
// error. Scenes of one wave with v put on `edge` (or a unit or two in the last place above it) at the
// pixels whose bases the estimate takes lowest: held to the full-precision kernel's bound, the fast path
// gets some of them wrong; with its own bound it must get them all right.
std::vector<WaveSettings> AttenuationEdgeScenes(Extended edge) {
  WaveSettings settings = Defaults(64, 64);
  settings.Xo[0] = 3;
  settings.Yo[0] = -5;
  settings.xWaveLength[0] = 7.3L;
  settings.xAmplitude[0] = 0.6L;
  settings.xPolarity[0] = true;
  settings.xNormalize = true;
  settings.xGain = 1.0L / 128;
  const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  // The bases as the kernel forms them, and how far the estimate falls below 1/√ of each.
  const auto inverseWaveLength = static_cast<double>(1 / settings.xWaveLength[0]);
  std::vector<double> bases;
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 64; ++y) {
      const double dx = settings.Xo[0] - x;
      const double dy = settings.Yo[0] - y;
      bases.push_back(std::fma(std::sqrt(dx * dx + dy * dy), inverseWaveLength, 1.0));
    }
  }
  std::vector<double> estimates(bases.size());
  fast::VectorInverseSqrtEstimate(bases.data(), estimates.data(), bases.size());
  std::vector<std::pair<long double, int>> lowest;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const int x = static_cast<int>(i) / 64;
    const int y = static_cast<int>(i) % 64;
    // Where v is small against the edge the kernel's v moves too little to matter.
    const Extended v = reference::ScaledHeight(settings, peak, x, y, 0, reference::NoFaultChecks{});
    if (std::fabs(v) < 0.3L) continue;
    lowest.emplace_back(estimates[i] * std::sqrt(static_cast<long double>(bases[i])) - 1, static_cast<int>(i));
  }
  std::sort(lowest.begin(), lowest.end());
  std::vector<WaveSettings> scenes;
  for (std::size_t n = 0; n < 6 && n < lowest.size(); ++n) {
    const int x = lowest[n].second / 64;
    const int y = lowest[n].second % 64;
    const Extended v = reference::ScaledHeight(settings, peak, x, y, 0, reference::NoFaultChecks{});
    Extended gain = edge / v;
    for (int step = 0; step <= 2; ++step) {
      WaveSettings atEdge = settings;
      atEdge.xGain = gain / 128;
      scenes.push_back(atEdge);
      gain = std::nextafter(gain, gain > 0 ? HUGE_VALL : -HUGE_VALL);
    }
  }
  return scenes;
}

// Whether the level kernel's 1/√ is an estimate on the target the kernel runs on: without AVX-512 it is a
// square root and a division, within a few units in the last place, and no scene needs the level bound for
// it.
bool InverseSqrtIsAnEstimate() {
  std::vector<double> bases;
  for (int i = 0; i < 4096; ++i) bases.push_back(1 + i * 0x1p-12);
  std::vector<double> values(bases.size());
  fast::VectorInverseSqrtEstimate(bases.data(), values.data(), bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const long double exact = 1 / std::sqrt(static_cast<long double>(bases[i]));
    if (std::fabs(values[i] - exact) > 4 * 0x1p-53L * exact) return true;
  }
  return false;
}

template <class Kind>
void ExpectLevelBoundDecides(const std::vector<WaveSettings>& scenes) {
  SCOPED_TRACE(Kind::kName);
  ASSERT_FALSE(scenes.empty());
  int differing = 0;
  int differingWithout = 0;
  for (const WaveSettings& settings : scenes) {
    differing += DifferingSamplesWith<Kind>(settings, [](fast::Scene&) {});
    differingWithout += DifferingSamplesWith<Kind>(settings, [](fast::Scene& scene) {
      scene.levelBound = scene.bound;
      scene.extendedBound = 0;
    });
  }
  EXPECT_EQ(differing, 0);
  if (InverseSqrtIsAnEstimate()) {
    EXPECT_GT(differingWithout, 0) << "these scenes do not need the level kernel's own bound";
  }
}

TEST_P(FastRenderEdgeTest, LevelsWhereTheAttenuationEstimateIsLowest) {
  ExpectLevelBoundDecides<Gray>(AttenuationEdgeScenes(37));
  ExpectLevelBoundDecides<Gray>(AttenuationEdgeScenes(-100));
  ExpectLevelBoundDecides<Height16>(AttenuationEdgeScenes(12345.0L / 256));
}

TEST(FastRenderMiddleTierTest, RandomScenesLikeTheReference) {
  SceneMaker maker(77031);
  fast::PixelTally tally;
  for (int n = 0; n < 60; ++n) {
    const WaveSettings settings = maker.Scene(n % 2 == 1 ? 64 : 17, 23);
    SCOPED_TRACE("scene " + std::to_string(n) + ": " + Describe(settings));
    EXPECT_EQ(DifferingSamplesWith<Gray>(settings, EverythingToTheMiddleTier, &tally), 0);
    EXPECT_EQ(DifferingSamplesWith<Height16>(settings, EverythingToTheMiddleTier, &tally), 0);
    EXPECT_EQ(DifferingSamplesWith<HeightFloat>(settings, EverythingToTheMiddleTier, &tally), 0);
    if (HasFailure()) break;
  }
  EXPECT_GT(tally.middle.load(), 10 * tally.reference.load());
}

// The middle tier's v against the reference's at every pixel within the limits of random scenes and the
// benchmark scene: within the bound, and the bound not so loose that it decides nothing.
TEST(FastRenderMiddleTierTest, WithinItsBound) {
  SceneMaker maker(5150);
  std::vector<WaveSettings> scenes;
  for (int n = 0; n < 80; ++n) scenes.push_back(maker.Scene(40, 40));
  WaveSettings fourWaves = ripplesmith::bench::FourWaves(2048);
  scenes.push_back(fourWaves);
  for (const WaveSettings& settings : scenes) {
    SCOPED_TRACE(Describe(settings));
    numbers::ClearFloatingPointFaults();
    const Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
    if (numbers::RaisedFloatingPointFault()) continue;
    const int side = settings.xTextureSize[0];
    const auto scene = fast::PrepareScene(settings, peak, side, side);
    if (!scene) continue;
    // Every pixel of the small scenes; a sparse grid over the large one.
    const int step = side > 64 ? 61 : 1;
    int worse = 0;
    for (int x = 0; x < side; x += step) {
      for (int y = 0; y < side; y += step) {
        if (!fast::InsideKernelLimits(*scene, x, y)) continue;
        const Extended exact = reference::ScaledHeight(settings, peak, x, y, 0, reference::NoFaultChecks{});
        const Extended middle = fast::ExtendedScaledHeight(*scene, x, y);
        if (!(std::fabs(middle - exact) < scene->extendedBound) && ++worse <= 3) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): middle " << static_cast<double>(middle)
                        << ", reference " << static_cast<double>(exact) << ", bound "
                        << static_cast<double>(scene->extendedBound);
        }
      }
    }
    if (HasFailure()) break;
  }
}

// What the middle tier's bound assumes of its cosine (within 420·2^-64 of cos θ for |θ| up to 2^26 + 8),
// and both bounds of the library's cosl and powl (within 2^-60, relative for powl): checked against
// quad precision, 2^49 times finer, over the reduced range densely, the zeros and extremes of the cosine,
// and arguments up to the largest θ the kernel takes.
std::vector<Extended> CosineArguments() {
  std::vector<Extended> arguments;
  constexpr int kGrid = 1 << 16;
  for (int i = 0; i <= kGrid; ++i) arguments.push_back(-4.0L + 8.0L * i / kGrid);
  for (const Extended centre : {0.0L, std::numbers::pi_v<Extended> / 2, std::numbers::pi_v<Extended>}) {
    Extended below = centre;
    Extended above = centre;
    for (int step = 0; step < 300; ++step) {
      arguments.push_back(below = std::nextafter(below, -10.0L));
      arguments.push_back(above = std::nextafter(above, 10.0L));
    }
  }
  SceneMaker maker(314159);
  for (int i = 0; i < 20000; ++i) arguments.push_back((maker.Chance(0.5) ? 1 : -1) * maker.LogUniform(0, 7.8));
  arguments.push_back(0x1p26L + 8);
  arguments.push_back(-(0x1p26L + 8));
  return arguments;
}

TEST(FastRenderMiddleTierTest, CosineWithinWhatTheBoundAssumes) {
  Extended worstMiddle = 0;
  Extended worstLibrary = 0;
  Extended worstAt = 0;
  for (const Extended x : CosineArguments()) {
    const __float128 exact = cosq(static_cast<__float128>(x));
    const auto middle = static_cast<Extended>(fabsq(static_cast<__float128>(fast::ExtendedCosine(x)) - exact));
    const auto library = static_cast<Extended>(fabsq(static_cast<__float128>(std::cos(x)) - exact));
    if (middle > worstMiddle) {
      worstMiddle = middle;
      worstAt = x;
    }
    worstLibrary = std::max(worstLibrary, library);
  }
  EXPECT_LE(worstMiddle, 420 * 0x1p-64L) << "at " << static_cast<double>(worstAt);
  EXPECT_LE(worstLibrary, 0x1p-60L);
}

TEST(FastRenderMiddleTierTest, LibraryPowerWithinWhatTheBoundsAssume) {
  SceneMaker maker(2718);
  Extended worst = 0;
  for (int i = 0; i < 50000; ++i) {
    // Attenuation bases: 1/16 and up.
    const Extended base = i < 1000 ? 0.0625L + i * 0x1p-10L : maker.LogUniform(-1.2, 12);
    const __float128 exact = 1 / sqrtq(static_cast<__float128>(base));
    const __float128 error = fabsq(static_cast<__float128>(std::pow(base, -0.5L)) - exact) / exact;
    worst = std::max(worst, static_cast<Extended>(error));
  }
  EXPECT_LE(worst, 0x1p-60L);
}

// The benchmark scenes at full size. The four-wave scene takes the reference about half a minute.
TEST(FastRenderBenchmarkSceneTest, StoredDefaults512) { ExpectSameOutcome(ripplesmith::bench::StoredDefaults(512)); }

// Gray only: each kind takes the reference as long again.
TEST(FastRenderBenchmarkSceneTest, FourWaves2048) {
  ExpectSameOutcomeOf<Gray>(ripplesmith::bench::FourWaves(2048));
}

}  // namespace
}  // namespace heightfield
