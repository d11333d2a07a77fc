#include "heightfield/render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "heightfield/reference_pixel.h"
#include "numbers/floating_point_faults.h"
#include "work/resource_error.h"

namespace heightfield {
namespace {

using numbers::FloatingPointError;
using numbers::FloatingPointFault;
using work::ResourceError;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// 1789/6144 as the peak's four additions round it: one unit in the last place above the nearest Extended
// (…555p-65), because 17/24 is rounded down and 1/3 up.
constexpr Extended kDefaultPeak = 0x9515555555555556p-65L;
const std::string kDefaultPeakLine = "Peak  : 0.291178385416667";

class RecordingLog : public SettingsLog {
 public:
  void AppendLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

std::vector<std::uint8_t> Pixels(const GrayPicture& picture) {
  return {picture.data(), picture.data() + picture.size()};
}

// The settings the window is stored with: wave 1 at 0, 0 with wavelength 10 and amplitude 0.5, waves 2 to
// 4 silent (amplitude 0, wavelength 10), all polarities off, texture 512, gain 1, no normalize.
class RenderTest : public ::testing::Test {
 protected:
  RenderTest() {
    settings.SizeWaveArrays();
    for (std::size_t i = 0; i < kWaveCount; ++i) {
      settings.xWaveLength[i] = 10;
      settings.xAmplitude[i] = 0;
    }
    settings.xAmplitude[0] = 0.5L;
    settings.xTextureSize = {512, 512};
    settings.xGain = 1;
  }

  void SetTexture(int side) { settings.xTextureSize = {side, side}; }
  void RenderPicture() { Render(settings, picture, log, "."); }

  WaveSettings settings;
  // Something the render must replace: another size, another gray.
  GrayPicture picture{3, 2, 5};
  RecordingLog log;
};

TEST_F(RenderTest, StoredDefaultsAt512) {
  RenderPicture();

  EXPECT_THAT(log.lines, ElementsAre(kDefaultPeakLine));
  EXPECT_EQ(reference::Peak(settings, reference::NoFaultChecks{}), kDefaultPeak);
  ASSERT_EQ(picture.width(), 512);
  ASSERT_EQ(picture.height(), 512);
  // (0, 0): θ = −π, h = −1355/6144, v = −28.2. (3, 4): distance 5, θ ≈ 0, v ≈ 30.4. (10, 0): distance 10,
  // θ ≈ π, v ≈ −19.96.
  EXPECT_EQ(picture.at(0, 0), 99);
  EXPECT_EQ(picture.at(3, 4), 157);
  EXPECT_EQ(picture.at(10, 0), 108);
}

// Scenes rendered small (the gray of a pixel does not depend on the texture size), with the expected gray
// at pixels whose height follows from the geometry.
struct PixelGray {
  int x;
  int y;
  int gray;
};

struct Scene {
  const char* name;
  std::function<void(WaveSettings&)> change;
  std::string peakLine;
  std::vector<PixelGray> pixels;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class RenderSceneTest : public RenderTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(RenderSceneTest, GrayAtNamedPixels) {
  SetTexture(12);
  GetParam().change(settings);
  RenderPicture();

  EXPECT_THAT(log.lines, ElementsAre(GetParam().peakLine));
  ASSERT_EQ(picture.width(), settings.xTextureSize[0]);
  ASSERT_EQ(picture.height(), settings.xTextureSize[1]);
  for (const PixelGray& p : GetParam().pixels) {
    EXPECT_EQ(picture.at(p.x, p.y), p.gray) << "pixel (" << p.x << ", " << p.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, RenderSceneTest,
    ::testing::Values(
        Scene{"Defaults", [](WaveSettings&) {}, kDefaultPeakLine,
              {{0, 0, 99}, {3, 4, 157}, {4, 3, 157}, {10, 0, 108}, {0, 10, 108}}},
        // s / peak = −0.7574, v = −96.9.
        Scene{"Normalize", [](WaveSettings& s) { s.xNormalize = true; }, kDefaultPeakLine, {{0, 0, 31}}},
        // θ = 0 at the centre, so h is the peak: v = 37.27. At distance 5, θ ≈ π: v ≈ −23.05.
        Scene{"Polarity", [](WaveSettings& s) { s.xPolarity[0] = true; }, kDefaultPeakLine,
              {{0, 0, 164}, {3, 4, 104}}},
        // The odd powers keep the amplitude's sign: peak = −1355/6144. Normalizing divides by a negative
        // peak too; at the centre with polarity on h is that peak, so s = 1 and v = 128.
        Scene{"NegativeAmplitudeNormalized",
              [](WaveSettings& s) {
                s.xAmplitude[0] = -0.5L;
                s.xPolarity[0] = true;
                s.xNormalize = true;
              },
              "Peak  : -0.220540364583333", {{0, 0, 255}}},
        Scene{"CentreOutsideTexture", [](WaveSettings& s) { 
                s.Xo[0] = -3;
                s.Yo[0] = -4;
              }, kDefaultPeakLine,
              {{0, 0, 157}}},
        // Distance 2·10^9: d² = 4·10^18 is far beyond 32 bits. The attenuation (1 + 2·10^8)^(−1/2) times the
        // gain 10^4 is within 3·10^−9 of 1/√2, the same as the defaults' attenuation at distance 10.
        Scene{"FarCentre",
              [](WaveSettings& s) {
                s.Xo[0] = -2'000'000'000;
                s.xGain = 1e4L;
              },
              kDefaultPeakLine, {{0, 0, 108}}},
        // Columns are x: a texture one row high and eleven columns wide holds (10, 0), and the other way
        // round (0, 10).
        Scene{"WideTexture", [](WaveSettings& s) { s.xTextureSize = {11, 1}; }, kDefaultPeakLine,
              {{10, 0, 108}}},
        Scene{"TallTexture", [](WaveSettings& s) { s.xTextureSize = {1, 11}; }, kDefaultPeakLine,
              {{0, 10, 108}}},
        // Any magnitude from 128 up clamps by its sign without an error.
        Scene{"HugeGainClamps", [](WaveSettings& s) { s.xGain = 1e100L; }, kDefaultPeakLine,
              {{0, 0, 0}, {3, 4, 255}}}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

TEST_F(RenderTest, NormalizeWithAllAmplitudesZeroDoesNotDivide) {
  SetTexture(8);
  settings.xAmplitude[0] = 0;
  settings.xNormalize = true;
  RenderPicture();  // 0 / 0 would be an invalid operation

  EXPECT_THAT(log.lines, ElementsAre("Peak  : 0"));
  EXPECT_THAT(Pixels(picture), Each(127));
}

// Quantization at its edges. With polarity on, the sum at the centre pixel is exactly the peak (θ = 0, the
// attenuation 1), so v = (gain × 128) × peak, and adjacent gains put v on either side of a boundary.
struct QuantizationEdge {
  Extended boundary;
  int grayBelow;  // v just below the boundary (at it, for a negative one)
  int grayAbove;  // v at the boundary (for a positive one) or just above
};

void PrintTo(const QuantizationEdge& edge, std::ostream* os) {
  *os << "v = " << static_cast<double>(edge.boundary);
}

class RenderQuantizationTest : public RenderTest, public ::testing::WithParamInterface<QuantizationEdge> {
 protected:
  int GrayAtCentre(Extended gain) {
    settings.xGain = gain;
    RenderPicture();
    return picture.at(0, 0);
  }
};

TEST_P(RenderQuantizationTest, AdjacentGainsAcrossBoundary) {
  SetTexture(1);
  settings.xPolarity[0] = true;
  const Extended boundary = GetParam().boundary;
  const auto v = [](Extended gain) { return (gain * 128) * kDefaultPeak; };
  // Truncation toward zero: a positive level is reached when v reaches it, a negative one only when v
  // falls to it.
  const auto above = [&](Extended gain) { return boundary > 0 ? v(gain) >= boundary : v(gain) > boundary; };
  const Extended inf = std::numeric_limits<Extended>::infinity();

  Extended below = boundary / (128 * kDefaultPeak);
  while (above(below)) below = std::nextafter(below, -inf);
  while (!above(std::nextafter(below, inf))) below = std::nextafter(below, inf);
  const Extended upper = std::nextafter(below, inf);
  ASSERT_LT(std::fabs(v(below) - boundary), 1e-15L);

  EXPECT_EQ(GrayAtCentre(below), GetParam().grayBelow) << "v = " << static_cast<double>(v(below));
  EXPECT_EQ(GrayAtCentre(upper), GetParam().grayAbove) << "v = " << static_cast<double>(v(upper));
}

INSTANTIATE_TEST_SUITE_P(Edges, RenderQuantizationTest,
                         ::testing::Values(QuantizationEdge{127, 253, 254},   // level 126 | 127
                                           QuantizationEdge{128, 254, 255},   // 127 | clamped 128
                                           QuantizationEdge{1, 127, 128},     // (−1, 1) is level 0
                                           QuantizationEdge{-1, 126, 127},    //
                                           QuantizationEdge{-127, 0, 1},      // −127 | −126
                                           QuantizationEdge{-128, 0, 0}));    // −128 is black, not 255

// Faults at the first pixel or in the peak: the picture is sized and stays gray 127 throughout.
struct FaultScene {
  const char* name;
  std::function<void(WaveSettings&)> change;
  FloatingPointFault fault;
  bool peakLogged;
};

void PrintTo(const FaultScene& scene, std::ostream* os) { *os << scene.name; }

class RenderFaultTest : public RenderTest, public ::testing::WithParamInterface<FaultScene> {};

TEST_P(RenderFaultTest, PictureStaysBackground) {
  SetTexture(6);
  GetParam().change(settings);
  try {
    RenderPicture();
    FAIL() << "no fault";
  } catch (const FloatingPointError& error) {
    EXPECT_EQ(error.fault(), GetParam().fault) << error.what();
  }

  if (GetParam().peakLogged) {
    EXPECT_THAT(log.lines, ElementsAre(kDefaultPeakLine));
  } else {
    EXPECT_THAT(log.lines, IsEmpty());
  }
  ASSERT_EQ(picture.width(), 6);
  ASSERT_EQ(picture.height(), 6);
  EXPECT_THAT(Pixels(picture), Each(127));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RenderFaultTest,
    ::testing::Values(
        // k = 2π / 0 faults even for a silent wave; 0 × ∞ at its centre follows but is not what is reported.
        FaultScene{"ZeroWavelengthOfSilentWave", [](WaveSettings& s) { s.xWaveLength[2] = 0; },
                   FloatingPointFault::DivisionByZero, true},
        // k = 2π / λ overflows first; the invalid 0 × ∞ at the centre comes after it.
        FaultScene{"TinyWavelengthOverflowsFirst",
                   [](WaveSettings& s) { s.xWaveLength[1] = std::numeric_limits<Extended>::denorm_min(); },
                   FloatingPointFault::Overflow, true},
        FaultScene{"GainTimes128Overflows", [](WaveSettings& s) { s.xGain = 1e4932L; },
                   FloatingPointFault::Overflow, true},
        // A⁴ = (5·10^1299)⁴ leaves the Extended range.
        FaultScene{"AmplitudeOverflowsPeak", [](WaveSettings& s) { s.xAmplitude[0] = 1e1300L; },
                   FloatingPointFault::Overflow, false},
        // A³ = (−2·10^1700)³ overflows to −∞ and A⁴ to +∞; adding both into the peak is an invalid
        // operation, but it comes after the overflow.
        FaultScene{"NegativeAmplitudeOverflowsFirst", [](WaveSettings& s) { s.xAmplitude[0] = -4e1700L; },
                   FloatingPointFault::Overflow, false}),
    [](const ::testing::TestParamInfo<FaultScene>& info) { return std::string(info.param.name); });

// A picture that already has the size is repainted, not replaced: the fault at the first pixel shows the
// background under every pixel.
TEST_F(RenderTest, PictureOfSameSizeIsRepainted) {
  SetTexture(6);
  picture = GrayPicture(6, 6, 5);
  settings.xWaveLength[2] = 0;
  EXPECT_THROW(RenderPicture(), FloatingPointError);
  EXPECT_THAT(Pixels(picture), Each(127));
}

// A negative wavelength: the attenuation base 1 + r/λ is 0 at r = 5 (factor 0) and negative beyond it.
TEST_F(RenderTest, NegativeWavelengthFaultsAtFirstPixelBeyondIt) {
  SetTexture(12);
  settings.xWaveLength[0] = -5;
  try {
    RenderPicture();
    FAIL() << "no fault";
  } catch (const FloatingPointError& error) {
    EXPECT_EQ(error.fault(), FloatingPointFault::InvalidOperation) << error.what();
  }

  EXPECT_THAT(log.lines, ElementsAre(kDefaultPeakLine));
  // (0, 0)..(0, 5) are set, (0, 6) faults, every later pixel keeps the background.
  std::vector<std::uint8_t> expected(12 * 12, 127);
  const int column0[] = {99, 113, 161, 169, 99, 127};
  for (int y = 0; y < 6; ++y) {
    expected[static_cast<std::size_t>(y * 12)] = static_cast<std::uint8_t>(column0[y]);
  }
  EXPECT_EQ(Pixels(picture), expected);
}

TEST_F(RenderTest, ColumnsBeforeFaultKeepTheirGray) {
  settings.xWaveLength[0] = -5;
  // Three rows: the first five columns stay within distance 5 of the centre; (5, 1) is the first beyond.
  settings.xTextureSize = {5, 3};
  RenderPicture();
  const GrayPicture clean = picture;

  settings.xTextureSize = {12, 3};
  EXPECT_THROW(RenderPicture(), FloatingPointError);
  for (int x = 0; x < 12; ++x) {
    for (int y = 0; y < 3; ++y) {
      const int expected = x < 5 ? clean.at(x, y) : 127;  // (5, 0) is at distance 5: factor 0, gray 127
      EXPECT_EQ(picture.at(x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST_F(RenderTest, TextureSizes) {
  struct Row {
    int side;
    bool refused;
  };
  // A negative side counts as 0: the picture is emptied, the peak still logged.
  for (const Row& row : {Row{0, false}, Row{-7, false}, Row{kMaxPictureSide + 1, true}, Row{40000, true}}) {
    SCOPED_TRACE(row.side);
    picture = GrayPicture(3, 2, 5);
    log.lines.clear();
    SetTexture(row.side);

    if (row.refused) {
      try {
        RenderPicture();
        FAIL() << "not refused";
      } catch (const ResourceError& error) {
        const std::string side = std::to_string(row.side);
        EXPECT_EQ(std::string(error.what()),
                  "Texture size " + side + " x " + side + " is too large: at most 32768 pixels a side");
      }
      EXPECT_THAT(log.lines, IsEmpty());
      EXPECT_EQ(picture.width(), 3);
      EXPECT_EQ(picture.height(), 2);
      EXPECT_THAT(Pixels(picture), Each(5));
    } else {
      RenderPicture();
      EXPECT_THAT(log.lines, ElementsAre(kDefaultPeakLine));
      EXPECT_EQ(picture.width(), 0);
      EXPECT_EQ(picture.height(), 0);
    }
  }
}

TEST_F(RenderTest, UnsizedWaveArraysAreAProgrammingError) {
  WaveSettings unsized;
  unsized.xTextureSize = {4, 4};
  EXPECT_THROW(Render(unsized, picture, log, "."), std::logic_error);
}

// The exact samples the height renders are defined by, at and either side of their edges.
TEST(ReferenceSampleTest, SixteenBitLevels) {
  const Extended below = std::nextafter(127.99609375L, Extended{0});
  struct Case {
    Extended v;
    int level;
  } const cases[] = {{-1e300L, 0},       {-128, 0},       {-127.99609375L, 1}, {-0x1p-70L, 32767},
                     {-0.0L, 32768},     {0, 32768},      {0x1p-70L, 32768},   {1.0L / 256, 32769},
                     {below, 65534},     {127.99609375L, 65535}, {128, 65535},  {1e300L, 65535}};
  for (const Case& c : cases) {
    EXPECT_EQ(reference::Height16(c.v), c.level) << static_cast<double>(c.v);
  }
}

TEST(ReferenceSampleTest, FloatHeightsRoundOnceToNearest) {
  const float inf = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  struct Case {
    Extended v;  // 128 times the height
    float height;
  } const cases[] = {
      {128 * (1 + 0x1p-24L), 1.0f},                           // a tie goes to the even neighbour
      {128 * (1 + 0x1p-24L + 0x1p-60L), 1 + 0x1p-23f},        // once past it, up: no double rounding
      {128 * (1 - 0x1p-25L), 1.0f},                           // below 2: the finer binade's midpoint
      {128 * (1 - 0x1p-25L - 0x1p-60L), 1 - 0x1p-24f},        //
      {128 * (0x1p128L - 0x1p103L), inf},                     // the overflow threshold rounds up
      {128 * (0x1p128L - 0x1p103L - 0x1p70L), largest},       //
      {-128 * (0x1p128L - 0x1p103L), -inf},                   //
      {128 * 0x1p-150L, 0.0f},                                // the tie with the smallest subnormal
      {128 * (0x1p-150L + 0x1p-200L), 0x1p-149f},             //
      {128 * 0x3p-150L, 0x1p-148f},                           // a subnormal tie, to even
      {-128 * 0x1p-200L, -0.0f},                              // a signed zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reference::HeightFloat(c.v)), std::bit_cast<std::uint32_t>(c.height))
        << static_cast<double>(c.v) << " gave " << reference::HeightFloat(c.v);
  }
}

// Progress and cancel, on a picture of several stripes rendered by the fast path and on one the fast path
// refuses (a centre beyond its range), rendered column by column by the reference.
class RecordingObserver : public RenderObserver {
 public:
  void Progress(std::int64_t done, std::int64_t total) const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(done);
    totals.push_back(total);
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::int64_t> calls;
  mutable std::vector<std::int64_t> totals;
};

class CancelAfterFirstProgress : public RenderObserver {
 public:
  void Progress(std::int64_t, std::int64_t) const override { progressed = true; }
  bool CancelRequested() const override { return progressed; }
  mutable std::atomic<bool> progressed{false};
};

class RenderObserverTest : public RenderTest, public ::testing::WithParamInterface<bool> {
 protected:
  RenderObserverTest() {
    SetTexture(300);
    // Far beyond the fast path's centres: every pixel the plain way (the wave is silent and far away).
    if (GetParam()) settings.Xo[3] = 1 << 30;
  }
};

TEST_P(RenderObserverTest, ProgressRisesToTheTotal) {
  RecordingObserver observer;
  Render(settings, picture, log, ".", &observer);
  ASSERT_FALSE(observer.calls.empty());
  EXPECT_EQ(observer.calls.back(), 300 * 300);
  EXPECT_THAT(observer.totals, Each(300 * 300));
  for (std::size_t i = 1; i < observer.calls.size(); ++i) EXPECT_LT(observer.calls[i - 1], observer.calls[i]);
}

TEST_P(RenderObserverTest, CancelLeavesTheBackground) {
  CancelAfterFirstProgress observer;
  EXPECT_THROW(Render(settings, picture, log, ".", &observer), RenderCancelled);
  EXPECT_THAT(log.lines, ElementsAre(kDefaultPeakLine));
  ASSERT_EQ(picture.width(), 300);
  ASSERT_EQ(picture.height(), 300);
  EXPECT_THAT(Pixels(picture), Each(127));

  HeightMap<std::uint16_t> map;
  CancelAfterFirstProgress again;
  EXPECT_THROW(RenderHeights16(settings, map, log, ".", &again), RenderCancelled);
  ASSERT_EQ(map.samples.size(), std::size_t{300 * 300});
  EXPECT_THAT(map.samples, Each(32768));
}

INSTANTIATE_TEST_SUITE_P(Paths, RenderObserverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Reference" : "Fast");
                         });

}  // namespace
}  // namespace heightfield
