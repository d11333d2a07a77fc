#include "picture/embedded_settings.h"

#include <cstdint>

#include <QByteArray>
#include <QIODevice>

#include "picture/exr_encoder.h"
#include "picture/picture_file_error.h"
#include "picture/png_encoder.h"
#include "picture/tiff_encoder.h"

namespace {

[[noreturn]] void ThrowDamaged(const char* format) {
  throw PictureFileError(std::string("The ") + format + " file is damaged: it ends before its data does");
}

QByteArray ReadExactly(QIODevice& device, qint64 size, const char* format) {
  const QByteArray bytes = device.read(size);
  if (bytes.size() != size) ThrowDamaged(format);
  return bytes;
}

int Byte(const QByteArray& bytes, qsizetype at) { return static_cast<unsigned char>(bytes[at]); }

}  // namespace

PictureKind PictureKindOf(QIODevice& device) {
  const QByteArray head = device.peek(8);
  if (head.startsWith("\x89PNG\r\n\x1A\n")) return PictureKind::Png;
  if (head.startsWith("\xFF\xD8\xFF")) return PictureKind::Jpeg;
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return PictureKind::Gif;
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

std::optional<std::string> ReadJpegSettingsText(QIODevice& device) {
  // Segments follow the start-of-image marker, each FF, a marker byte and a length that counts itself,
  // until the start of scan, after which only entropy-coded data follows.
  if (ReadExactly(device, 2, "JPEG") != QByteArray("\xFF\xD8", 2)) return std::nullopt;
  for (;;) {
    QByteArray marker = ReadExactly(device, 2, "JPEG");
    while (Byte(marker, 0) == 0xFF && Byte(marker, 1) == 0xFF) marker = marker.mid(1) + ReadExactly(device, 1, "JPEG");
    if (Byte(marker, 0) != 0xFF) throw PictureFileError("The JPEG file is damaged: a segment does not start with a marker");
    const int code = Byte(marker, 1);
    if (code == 0xDA || code == 0xD9) return std::nullopt;  // start of scan, end of image
    const QByteArray lengthBytes = ReadExactly(device, 2, "JPEG");
    const int length = (Byte(lengthBytes, 0) << 8) | Byte(lengthBytes, 1);
    if (length < 2) throw PictureFileError("The JPEG file is damaged: a segment is shorter than its header");
    const QByteArray data = ReadExactly(device, length - 2, "JPEG");
    if (code == 0xFE) return data.toStdString();
  }
}

namespace {

// Data sub-blocks: a size byte, that many bytes, until a size of 0.
QByteArray ReadGifSubBlocks(QIODevice& device) {
  QByteArray data;
  for (;;) {
    const int size = Byte(ReadExactly(device, 1, "GIF"), 0);
    if (size == 0) return data;
    data += ReadExactly(device, size, "GIF");
  }
}

}  // namespace

std::optional<std::string> ReadGifSettingsText(QIODevice& device) {
  const QByteArray header = ReadExactly(device, 13, "GIF");  // signature, version, logical screen descriptor
  if (!header.startsWith("GIF8")) return std::nullopt;
  const int flags = Byte(header, 10);
  if (flags & 0x80) ReadExactly(device, 3 * (qint64{1} << ((flags & 7) + 1)), "GIF");
  for (;;) {
    const int introducer = Byte(ReadExactly(device, 1, "GIF"), 0);
    if (introducer == 0x3B) return std::nullopt;  // trailer
    if (introducer == 0x21) {
      const int label = Byte(ReadExactly(device, 1, "GIF"), 0);
      const QByteArray data = ReadGifSubBlocks(device);
      if (label == 0xFE) return data.toStdString();
    } else if (introducer == 0x2C) {
      const QByteArray descriptor = ReadExactly(device, 9, "GIF");
      const int localFlags = Byte(descriptor, 8);
      if (localFlags & 0x80) ReadExactly(device, 3 * (qint64{1} << ((localFlags & 7) + 1)), "GIF");
      ReadExactly(device, 1, "GIF");  // LZW minimum code size
      ReadGifSubBlocks(device);
    } else {
      throw PictureFileError("The GIF file is damaged: an unknown block follows its header");
    }
  }
}
