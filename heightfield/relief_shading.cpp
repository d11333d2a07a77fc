#include "heightfield/relief_shading.h"

#include <algorithm>
#include <cmath>

namespace heightfield {

std::uint8_t ReliefGray(double gx, double gy) {
  const double nx = std::isfinite(gx) ? -gx : 0.0;
  const double ny = std::isfinite(gy) ? -gy : 0.0;
  // Divided by the largest component first, the squares cannot overflow for the steepest slopes.
  const double largest = std::max({std::abs(nx), std::abs(ny), 1.0});
  const double x = nx / largest, y = ny / largest, z = 1 / largest;
  const double lit = std::max(0.0, (-x + y + z) / (std::sqrt(3.0) * std::sqrt(x * x + y * y + z * z)));
  return static_cast<std::uint8_t>(std::lround(std::min(lit, 1.0) * 255));
}

}  // namespace heightfield
