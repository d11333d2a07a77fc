/*
 * Makes gray pictures from a fuzz case: GraySizeOf picks the sides, and GrayPictureOf then draws
 * one 8-bit sample for each pixel of that size.
 */
#include "fuzz/gray_cases.h"

#include <algorithm>
#include <vector>

namespace fuzzing {

void GraySizeOf(WriterCase& c, std::size_t largestPixels, int& width, int& height) {
  c.Size(64, 1024, largestPixels, width, height);
}

heightfield::GrayPicture GrayPictureOf(WriterCase& c, int width, int height) {
  heightfield::GrayPicture picture(width, height, 0);
  const std::vector<std::uint8_t> grays = c.Samples<std::uint8_t>(picture.size());
  std::copy(grays.begin(), grays.end(), picture.data());
  return picture;
}

}  // namespace fuzzing
