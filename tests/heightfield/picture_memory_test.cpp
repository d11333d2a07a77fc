#include "heightfield/picture_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"

namespace heightfield {
namespace {

// A small picture freed is kept for the next one of its size, and the next picture still holds its own
// samples, not the old one's.
TEST(PictureMemory, AFreedPictureIsKeptForTheNextOfItsSize) {
  for (const int side : {256, 1024, 2000}) {
    SCOPED_TRACE(side);
    const std::uint8_t* freed = nullptr;
    {
      GrayPicture old(side, side, 7);
      freed = old.data();
    }
    const GrayPicture next(side, side, 128);
    EXPECT_EQ(next.data(), freed);
    EXPECT_TRUE(std::all_of(next.data(), next.data() + next.size(), [](std::uint8_t g) { return g == 128; }));

    // Another size never gets the kept block.
    const GrayPicture narrower(side - 1, side, 0);
    EXPECT_NE(narrower.data(), freed);
  }
  // Kept by bytes: the same bytes in another sample type get it.
  const float* freed = nullptr;
  {
    const HeightMap<float> old{256, 256, PictureSamples<float>(256 * 256, 1.0f)};
    freed = old.samples.data();
  }
  const PictureSamples<std::uint32_t> sameBytes(256 * 256, 0u);
  EXPECT_EQ(static_cast<const void*>(sameBytes.data()), static_cast<const void*>(freed));
}

}  // namespace
}  // namespace heightfield
