// A view renders only the texture pixels it shows, each with Draw's gray, on every SIMD target the kernel
// is compiled for.
#include "heightfield/view_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "heightfield/relief_shading.h"
#include "heightfield/render.h"
#include "tests/heightfield/kernel_targets.h"

namespace heightfield {
namespace {


TEST(ViewCoordinatesTest, EachScreenPixelShowsTheTexturePixelUnderItsCentre) {
  const struct {
    std::int64_t first, extent;
    int pixels, wrap;
    std::vector<std::int32_t> expected;
  } rows[] = {
      {0, 4, 8, 0, {0, 0, 1, 1, 2, 2, 3, 3}},          // magnified: two screen pixels a texture pixel
      {0, 8, 4, 0, {1, 3, 5, 7}},                      // reduced: the pixel under each centre
      {0, 5, 5, 0, {0, 1, 2, 3, 4}},                   // one to one
      {10, 3, 4, 0, {10, 11, 11, 12}},                 // a part of the texture: (2u+1)·3/8 = 0, 1, 1, 2
      {0, 32768, 3, 0, {5461, 16384, 27306}},
      {6, 8, 4, 8, {7, 1, 3, 5}},                      // a tile shown repeated
  };
  for (const auto& row : rows) EXPECT_EQ(ViewCoordinates(row.first, row.extent, row.pixels, row.wrap), row.expected);
}

class ViewRenderTest : public KernelTargetTest {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(ViewRenderTest);

TEST_P(ViewRenderTest, EveryPixelShownIsDrawsGrayAtItsTexturePixel) {
  for (const int size : {97, 500, 1500}) {
    for (const bool tile : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (tile ? " tiled" : ""));
      WaveSettings settings = ripplesmith::bench::FourWaves(size);
      settings.xTile = tile;
      settings.xFrames = 5;
      GrayPicture drawn;
      DiscardingLog log;
      RenderFrame(settings, 3, drawn, log, ".");
      // The whole texture fitted to 500 pixels, and a part zoomed in and out of it.
      const struct {
        std::int64_t first, extent;
        int pixels;
      } views[] = {{0, size, 500}, {size / 3, size / 7 + 1, 123}, {size / 5, size - size / 5, 61}};
      for (const auto& view : views) {
        const auto columns = ViewCoordinates(view.first, view.extent, view.pixels);
        const auto rows = ViewCoordinates(view.first / 2, view.extent, view.pixels);
        std::vector<std::uint8_t> gray;
        ASSERT_FALSE(RenderView(settings, 3, columns, rows, gray).has_value());
        for (std::size_t j = 0; j < rows.size(); ++j)
          for (std::size_t i = 0; i < columns.size(); ++i)
            ASSERT_EQ(gray[j * columns.size() + i], drawn.at(columns[i], rows[j])) << i << "," << j;
      }
    }
  }
}

TEST_P(ViewRenderTest, AFaultIsNamedWithItsPixelAndAPeakFaultWithNone) {
  WaveSettings settings = ripplesmith::bench::FourWaves(64);
  settings.xWaveLength[2] = -3;
  const auto all = ViewCoordinates(0, 64, 64);
  std::vector<std::uint8_t> gray;
  const auto fault = RenderView(settings, 0, all, all, gray);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->fault, numbers::FloatingPointFault::InvalidOperation);
  // A view of every pixel meets the fault where Draw stops, and agrees with Draw on every pixel before it.
  GrayPicture drawn;
  DiscardingLog log;
  EXPECT_THROW(Render(settings, drawn, log, "."), numbers::FloatingPointError);
  EXPECT_EQ(drawn.at(fault->x, fault->y), 127);
  for (int x = 0; x <= fault->x; ++x)
    for (int y = 0; y < (x == fault->x ? fault->y : 64); ++y)
      ASSERT_EQ(gray[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)], drawn.at(x, y)) << x << "," << y;

  settings = ripplesmith::bench::FourWaves(64);
  settings.xAmplitude[0] = 1e3000L;
  const auto peak = RenderView(settings, 0, all, all, gray);
  ASSERT_TRUE(peak.has_value());
  EXPECT_EQ(peak->x, -1);
  EXPECT_EQ(peak->fault, numbers::FloatingPointFault::Overflow);
}

TEST(ReliefGrayTest, TheLightComesFromTheUpperLeft) {
  const struct {
    double gx, gy;
    int gray;
  } rows[] = {
      {0, 0, 147},        // flat: cos = 1/√3
      {1, -1, 255},       // rising to the right and downward: facing the light
      {-1, 1, 0},         // the other way: facing away, no light
      {1e300, 0, 147},    // a huge slope to the right lies along the light's left component
      {NAN, NAN, 147},    // nothing known: flat
  };
  for (const auto& row : rows) EXPECT_EQ(ReliefGray(row.gx, row.gy), row.gray) << row.gx << ", " << row.gy;
}

}  // namespace
}  // namespace heightfield
