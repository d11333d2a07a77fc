#pragma once

#include "fuzz/writer_case.h"
#include "heightfield/gray_picture.h"

namespace fuzzing {

// A gray picture of the case, up to 1024 pixels a side and `largestPixels` in all.
heightfield::GrayPicture GrayPictureOf(WriterCase& c, int width, int height);
void GraySizeOf(WriterCase& c, std::size_t largestPixels, int& width, int& height);

}  // namespace fuzzing
