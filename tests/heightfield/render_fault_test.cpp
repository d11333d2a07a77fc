// Locating a render's fault: the place Render stops, found again stripe by stripe.
#include "heightfield/render_fault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/render.h"

namespace heightfield {
namespace {

// Wave 1 far to the left with a negative wavelength: its attenuation base 1 + r/λ turns negative beyond
// about r = 1240, so the first faulting pixel lies past the first stripe of columns, at the top row.
WaveSettings FaultBeyondTheFirstStripe() {
  WaveSettings settings = ripplesmith::bench::FourWaves(400);
  settings.Xo[0] = -900;
  settings.Yo[0] = 0;
  settings.xWaveLength[0] = -1300;
  return settings;
}

TEST(RenderFaultTest, FindsThePixelWhereRenderStops) {
  const WaveSettings settings = FaultBeyondTheFirstStripe();
  const auto fault = LocateRenderFault(settings, 0);
  ASSERT_TRUE(fault.has_value());
  EXPECT_GE(fault->x, 256) << "the fault should lie beyond the first stripe";

  std::vector<std::int32_t> all(400);
  std::iota(all.begin(), all.end(), 0);
  std::vector<std::uint8_t> gray;
  const auto whole = RenderView(settings, 0, all, all, gray);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(fault->x, whole->x);
  EXPECT_EQ(fault->y, whole->y);
  EXPECT_EQ(fault->fault, whole->fault);

  GrayPicture drawn;
  DiscardingLog log;
  try {
    Render(settings, drawn, log, ".");
    ADD_FAILURE() << "Render did not fault";
  } catch (const numbers::FloatingPointError& error) {
    EXPECT_EQ(error.fault(), fault->fault);
  }
}

TEST(RenderFaultTest, APeakFaultHasNoPixelAndAClearRenderNoFault) {
  WaveSettings settings = ripplesmith::bench::FourWaves(300);
  EXPECT_FALSE(LocateRenderFault(settings, 0).has_value());
  settings.xAmplitude[1] = 1e3000L;
  for (const int size : {300, 0}) {
    settings.xTextureSize = {size, size};
    const auto fault = LocateRenderFault(settings, 0);
    ASSERT_TRUE(fault.has_value()) << size;
    EXPECT_EQ(fault->x, -1);
    EXPECT_EQ(fault->y, -1);
    EXPECT_EQ(fault->fault, numbers::FloatingPointFault::Overflow);
  }
}

}  // namespace
}  // namespace heightfield
