#include "picture/picture_file.h"

#include <algorithm>
#include <new>
#include <string>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "picture/atomic_file.h"
#include "picture/bmp_encoder.h"
#include "picture/device_write.h"
#include "picture/gif_encoder.h"
#include "picture/gray_image.h"
#include "picture/png_encoder.h"
#include "picture/tiff_encoder.h"

namespace {

QByteArray EncodeWithQt(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image))
    throw PictureFileError("The " + QByteArray(format).toUpper().toStdString() +
                           " encoder failed: " + writer.errorString().toStdString());
  return bytes;
}

// A JPEG comment segment (marker FF FE) right after the start-of-image marker. Its length field counts
// itself, so one segment holds at most 65533 bytes; a longer text is cut there, which no settings text
// reaches.
QByteArray WithJpegComment(QByteArray jpeg, std::string_view comment) {
  if (comment.empty() || jpeg.size() < 2) return jpeg;
  const auto length = static_cast<qsizetype>(std::min<std::size_t>(comment.size(), 65533));
  QByteArray segment("\xFF\xFE", 2);
  segment.append(static_cast<char>(((length + 2) >> 8) & 0xFF));
  segment.append(static_cast<char>((length + 2) & 0xFF));
  segment.append(comment.data(), length);
  jpeg.insert(2, segment);
  return jpeg;
}

void WriteBytes(QIODevice& device, const QByteArray& bytes) { WriteAll(device, bytes.constData(), bytes.size()); }

}  // namespace

void WritePicture(const heightfield::GrayPicture& picture, PictureFileFormat format, std::string_view settingsText,
                  QIODevice& device, const heightfield::ProgressObserver* observer, int jpegQuality,
                  const PngTuning& pngTuning) {
  // The encoders read the picture's own gray bytes; one byte a pixel is also what the files hold.
  const QImage gray = GrayImageView(picture);
  switch (format) {
    case PictureFileFormat::OwnBmp: return WriteBmp(picture, BmpDepth::Bits24, device, observer);
    case PictureFileFormat::CodecBmp: return WriteBmp(picture, BmpDepth::Bits32, device, observer);
    case PictureFileFormat::Gif: return WriteGrayGif(picture, settingsText, device, observer);
    case PictureFileFormat::Jpeg: {
      // Qt's writer takes the whole picture in one call: it can be cancelled before it starts, not within.
      if (observer && observer->CancelRequested()) throw heightfield::Cancelled();
      WriteBytes(device, WithJpegComment(EncodeWithQt(gray, "jpeg", jpegQuality), settingsText));
      if (observer) observer->Progress(picture.height(), picture.height());
      return;
    }
    case PictureFileFormat::Png: return WritePng(GrayPictureRows(picture), settingsText, device, observer, pngTuning);
    case PictureFileFormat::Tiff: return WriteGrayTiff(picture, settingsText, device, observer);
  }
}

QByteArray EncodePicture(const heightfield::GrayPicture& picture, PictureFileFormat format,
                         std::string_view settingsText, int jpegQuality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WritePicture(picture, format, settingsText, buffer, nullptr, jpegQuality);
  return bytes;
}

void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName, std::string_view settingsText,
                 const heightfield::ProgressObserver* observer, int jpegQuality) {
  WritePictureBeside(picture, fileName, settingsText, observer, jpegQuality, {})->Commit();
}

std::unique_ptr<AtomicFile> WritePictureBeside(const heightfield::GrayPicture& picture, const QString& fileName,
                                               std::string_view settingsText,
                                               const heightfield::ProgressObserver* observer, int jpegQuality,
                                               const PngTuning& pngTuning) {
  const std::string name = fileName.toStdString();
  if (picture.width() == 0 || picture.height() == 0)
    throw PictureFileError("There is no picture to save in \"" + name + "\": draw or clear one first");
  const PictureFileFormat format = FormatForFileName(fileName);
  // Refused before the target is touched, and before any time goes into encoding.
  if (format == PictureFileFormat::OwnBmp) RequireBmpFits(picture, BmpDepth::Bits24);
  if (format == PictureFileFormat::CodecBmp) RequireBmpFits(picture, BmpDepth::Bits32);
  auto file = std::make_unique<AtomicFile>(fileName);
  file->WriteWith(
      [&](QIODevice& device) { WritePicture(picture, format, settingsText, device, observer, jpegQuality, pngTuning); });
  return file;
}
