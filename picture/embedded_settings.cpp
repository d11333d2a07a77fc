/*
 * Tells a picture's kind by its signature and passes the device to that format's own settings
 * reader. PictureKindOf only peeks, so the device stays where it was and the reader can start at
 * the same place.
 */
#include "picture/embedded_settings.h"

#include <cstdint>

#include <QByteArray>
#include <QIODevice>

#include "picture/exr/exr_encoder.h"
#include "picture/gif/gif_encoder.h"
#include "picture/jpeg/jpeg_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/tiff/tiff_encoder.h"

PictureKind PictureKindOf(QIODevice& device) {
  // A shorter file gives fewer bytes, which then match only the signatures they hold in full.
  const QByteArray head = device.peek(8);
  if (head.startsWith("\x89PNG\r\n\x1A\n")) return PictureKind::Png;
  if (head.startsWith("\xFF\xD8\xFF")) return PictureKind::Jpeg;
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return PictureKind::Gif;
  // The lengths are given because these signatures contain a 0 byte, which would end a plain
  // string. Both byte orders are taken, for classic TIFF (*) and BigTIFF (+).
  if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
      head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
    return PictureKind::Tiff;
  if (head.startsWith("\x76\x2F\x31\x01")) return PictureKind::Exr;
  if (head.startsWith("BM")) return PictureKind::Bmp;
  return PictureKind::NotAPicture;
}

std::optional<std::string> ReadEmbeddedSettingsText(QIODevice& device, PictureKind kind) {
  switch (kind) {
    case PictureKind::Png: return ReadPngSettingsText(device);
    case PictureKind::Jpeg: return ReadJpegSettingsText(device);
    case PictureKind::Gif: return ReadGifSettingsText(device);
    case PictureKind::Tiff: return ReadTiffSettingsText(device);
    case PictureKind::Exr: return ReadExrSettingsText(device);
    case PictureKind::Bmp:
    case PictureKind::NotAPicture: return std::nullopt;
  }
  return std::nullopt;
}
