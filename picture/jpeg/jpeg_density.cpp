#include "picture/jpeg/jpeg_density.h"

#include <cmath>

namespace {

// Half away from zero, then cut to an int: Qt's qRound for the non-negative values met here.
int RoundHalfUp(double value) { return static_cast<int>(value + 0.5); }

// How far `value` is from the nearest whole number.
double OffWhole(double value) { return std::fabs(value - RoundHalfUp(value)); }

}  // namespace

JfifDensity JfifDensityOf(JpegDensity density) {
  // The expressions keep Qt's order of operations, so that every double comes out as Qt's does.
  const double inchX = density.dotsPerMetreX * 2.54 / 100.;
  const double inchY = density.dotsPerMetreY * 2.54 / 100.;
  const double offInch = OffWhole(inchX) + OffWhole(inchY);
  const double offCentimetre = (OffWhole(density.dotsPerMetreX / 100.) + OffWhole(density.dotsPerMetreY / 100.)) * 2.54;
  if (offInch < offCentimetre)
    return {1, static_cast<std::uint16_t>(RoundHalfUp(inchX)), static_cast<std::uint16_t>(RoundHalfUp(inchY))};
  return {2, static_cast<std::uint16_t>((density.dotsPerMetreX + 50) / 100),
          static_cast<std::uint16_t>((density.dotsPerMetreY + 50) / 100)};
}
