#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "heightfield/picture_memory.h"

namespace heightfield {

// A gray picture, one byte a pixel (the gray level; 0 black, 255 white), stored row by row from the top
// left, without padding. A 0 x 0 picture is a real picture with no pixels.
class GrayPicture {
 public:
  GrayPicture() = default;
  GrayPicture(int width, int height, std::uint8_t gray)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), gray) {}

  // A picture of the samples `pixels` (width × height of them, row by row), taken as they are.
  GrayPicture(int width, int height, PictureSamples<std::uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  int width() const { return width_; }
  int height() const { return height_; }

  std::uint8_t at(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, std::uint8_t gray) { pixels_[index(x, y)] = gray; }
  void Fill(std::uint8_t gray) { pixels_.assign(pixels_.size(), gray); }

  const std::uint8_t* data() const { return pixels_.data(); }
  std::uint8_t* data() { return pixels_.data(); }
  std::size_t size() const { return pixels_.size(); }

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_ = 0;
  int height_ = 0;
  PictureSamples<std::uint8_t> pixels_;
};

}  // namespace heightfield
