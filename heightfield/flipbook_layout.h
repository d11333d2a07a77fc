#pragma once

#include <cstdint>

namespace heightfield {

// Where the frames of a loop sit in one picture: ⌈√frames⌉ columns and as many rows as the frames fill,
// frame 0 top left, then left to right and top to bottom. Nearly square, so neither side of the picture
// outgrows the other and a game engine's sprite sheet reader finds the frames by counting cells.
struct FlipbookLayout {
  int columns = 0;
  int rows = 0;
  std::int64_t width = 0;   // columns · the frame's width: may exceed what any picture holds
  std::int64_t height = 0;  // rows · the frame's height

  int ColumnOf(int frame) const { return frame % columns; }
  int RowOf(int frame) const { return frame / columns; }
};

// The layout of `frameCount` (≥ 1) frames of frameWidth x frameHeight pixels (a negative side counts as 0).
FlipbookLayout LayOutFlipbook(int frameCount, int frameWidth, int frameHeight);

}  // namespace heightfield
