/*
 * Reads the density of a fresh one-pixel image, in dots per metre.
 */
#include "app/screen_jpeg_density.h"

#include <QImage>

JpegDensity ScreenJpegDensity() {
  const QImage image(1, 1, QImage::Format_Grayscale8);
  return {image.dotsPerMeterX(), image.dotsPerMeterY()};
}
