#include "heightfield/relief_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace heightfield {

std::vector<std::uint8_t> ShadeRelief(const HeightMap<double>& heights, double spacing, double strength) {
  const int width = heights.width;
  const int height = heights.height;
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(std::max(0, width)) * static_cast<std::size_t>(std::max(0, height)));
  const double scale = strength / (2 * spacing);
  const double light = 1 / std::sqrt(3.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double gx = scale * (heights.at(std::min(x + 1, width - 1), y) - heights.at(std::max(x - 1, 0), y));
      // Rows run downward; "up" is toward row 0.
      const double gy = scale * (heights.at(x, std::max(y - 1, 0)) - heights.at(x, std::min(y + 1, height - 1)));
      // The normal along (−gx, −gy, 1); NaN slopes (unknown relief) count as flat.
      const double nx = std::isfinite(gx) ? -gx : 0.0;
      const double ny = std::isfinite(gy) ? -gy : 0.0;
      const double length = std::sqrt(nx * nx + ny * ny + 1);
      const double lit = std::max(0.0, (-nx + ny + 1) * light / length);
      gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint8_t>(std::lround(std::min(lit, 1.0) * 255));
    }
  }
  return gray;
}

}  // namespace heightfield
