#include "heightfield/flipbook_layout.h"

#include <algorithm>

namespace heightfield {

FlipbookLayout LayOutFlipbook(int frameCount, int frameWidth, int frameHeight) {
  FlipbookLayout layout;
  const int count = std::max(frameCount, 1);
  // Integers throughout: a square root in floating point can land a hair below a perfect square.
  int columns = 1;
  while (static_cast<std::int64_t>(columns) * columns < count) ++columns;
  layout.columns = columns;
  layout.rows = (count + columns - 1) / columns;
  layout.width = std::int64_t{columns} * std::max(frameWidth, 0);
  layout.height = std::int64_t{layout.rows} * std::max(frameHeight, 0);
  return layout;
}

}  // namespace heightfield
