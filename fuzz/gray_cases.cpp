#include "fuzz/gray_cases.h"

#include <algorithm>
#include <vector>

namespace fuzzing {

void GraySizeOf(WriterCase& c, std::size_t largestPixels, int& width, int& height) {
  width = c.Between(1, 1024);
  height = c.Between(1, static_cast<int>(std::clamp<std::size_t>(largestPixels / static_cast<std::size_t>(width), 1, 1024)));
}

heightfield::GrayPicture GrayPictureOf(WriterCase& c, int width, int height) {
  heightfield::GrayPicture picture(width, height, 0);
  const std::vector<std::uint8_t> grays = c.Samples<std::uint8_t>(picture.size());
  std::copy(grays.begin(), grays.end(), picture.data());
  return picture;
}

}  // namespace fuzzing
