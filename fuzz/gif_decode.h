#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "heightfield/gray_picture.h"

namespace fuzzing {

// giflib's reading of a whole GIF (DGifSlurp), each image's pixels looked up in its colour table.
struct DecodedGif {
  struct Extension {
    int function;
    std::vector<std::uint8_t> bytes;  // with its continuation sub-blocks joined
  };
  struct Image {
    std::vector<Extension> extensions;  // those before the image
    int delay = -1;                     // from its graphics control extension, -1 without one
    int transparent = -1;               // the transparent index, -1 for none
    std::vector<std::uint8_t> grays;    // each pixel's colour, which must be a gray: its level
  };
  int width = 0, height = 0;
  std::vector<Image> images;
};

// Throws RoundTripFailure, saying `what` could not be read and why, when giflib cannot read `gif`, an image
// is not the whole screen or is interlaced, or a pixel's colour is not a gray.
DecodedGif DecodeGif(const std::uint8_t* gif, std::size_t size, const std::string& what);

// Throws RoundTripFailure unless `image` shows `picture` exactly.
void RequireSame(const DecodedGif::Image& image, const heightfield::GrayPicture& picture, const std::string& what);

// The text of the comment extensions before `image`, joined.
std::string CommentOf(const DecodedGif::Image& image);

}  // namespace fuzzing
