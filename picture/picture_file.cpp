/*
 * Routes a gray picture to the encoder its format names, with the device and observer passed on,
 * so whatever an encoder throws reaches the caller unchanged. The in-memory variant takes the same
 * route over a buffer.
 */
#include "picture/picture_file.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include <QBuffer>

#include "picture/bmp_encoder.h"
#include "picture/device_write.h"
#include "picture/gif/gif_encoder.h"
#include "picture/jpeg/jpeg_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/tiff/tiff_encoder.h"

void WritePicture(const heightfield::GrayPicture& picture, FileFormat format, std::string_view settingsText,
                  QIODevice& device, const work::ProgressObserver* observer, int jpegQuality,
                  const PngTuning& pngTuning, JpegDensity jpegDensity) {
  switch (format) {
    case FileFormat::Bmp: return WriteBmp(picture, BmpDepth::Bits24, device, observer);
    case FileFormat::CodecBmp: return WriteBmp(picture, BmpDepth::Bits32, device, observer);
    case FileFormat::Gif: return WriteGrayGif(picture, settingsText, device, observer);
    case FileFormat::Jpeg: return WriteGrayJpeg(picture, settingsText, jpegQuality, device, observer, jpegDensity);
    case FileFormat::Png: return WritePng(GrayPictureRows(picture), settingsText, device, observer, pngTuning);
    // Only the speed wish of the PNG tuning reaches the TIFF encoder; thread count and block size
    // stay with PNG.
    case FileFormat::Tiff: return WriteGrayTiff(picture, settingsText, device, observer, pngTuning.forSpeed);
    // Thrown before anything is written, so the device is untouched.
    default: throw std::logic_error("the gray picture asked for in a format of heights");
  }
}

QByteArray EncodePicture(const heightfield::GrayPicture& picture, FileFormat format,
                         std::string_view settingsText, int jpegQuality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // With a null observer nobody hears of progress or can cancel; PNG tuning and JPEG density keep
  // their defaults.
  WritePicture(picture, format, settingsText, buffer, nullptr, jpegQuality);
  return bytes;
}
