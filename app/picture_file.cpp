/*
 * Turns a gray picture into an image file. The name alone picks the format, the format picks the
 * encoder, and SavePicture writes the encoded bytes through a QSaveFile. Encoding happens wholly
 * in memory, between opening the temporary file and writing it, so an encoder's exception leaves
 * the target untouched.
 */
#include "app/picture_file.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include "app/gray_encoders.h"
#include "app/gray_image.h"

// Scans back from the end and stops at the first separator: "waves.v2.png" gives ".png", while
// "C:\maps.v2\wave" meets the "\" first and gives nothing.
QString FileExtension(const QString& fileName) {
  for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
    const QChar c = fileName[i];
    if (c == QLatin1Char('.')) return fileName.mid(i);
    if (c == QLatin1Char('\\') || c == QLatin1Char(':')) break;
  }
  return {};
}

PictureFileFormat FormatForFileName(const QString& fileName) {
  const QString ext = FileExtension(fileName);
  if (ext == QLatin1String(".bmp")) return PictureFileFormat::OwnBmp;
  if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return PictureFileFormat::Jpeg;
  if (ext == QLatin1String(".png")) return PictureFileFormat::Png;
  if (ext == QLatin1String(".gif")) return PictureFileFormat::Gif;
  if (ext == QLatin1String(".tif") || ext == QLatin1String(".tiff")) return PictureFileFormat::Tiff;
  return PictureFileFormat::CodecBmp;
}

namespace {

QByteArray WriteWithQt(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image))
    throw PictureFileError("The " + QByteArray(format).toUpper().toStdString() +
                           " encoder failed: " + writer.errorString().toStdString());
  return bytes;
}

}  // namespace

QByteArray EncodePicture(const heightfield::GrayPicture& picture, PictureFileFormat format) {
  // Borrows the picture's bytes; the conversions below make copies of their own.
  const QImage gray = GrayImageView(picture);
  if (format == PictureFileFormat::OwnBmp) return WriteWithQt(gray.convertToFormat(QImage::Format_RGB32), "bmp");
  if (format == PictureFileFormat::Gif) return EncodeGrayGif(picture);
  // The encoders get a 32-bit blue-green-red copy; the picture itself is left as it is.
  const QImage copy = gray.convertToFormat(QImage::Format_RGB32);
  // convertToFormat reports a failed allocation as a null image, which is raised here as out of
  // memory rather than as an encoder error.
  if (copy.isNull()) throw std::bad_alloc();
  switch (format) {
    case PictureFileFormat::Jpeg: return WriteWithQt(copy, "jpeg");
    case PictureFileFormat::Png: return WriteWithQt(copy, "png");
    case PictureFileFormat::Tiff: return WriteWithQt(copy, "tiff");
    // Only CodecBmp gets here: OwnBmp and Gif have returned above.
    default: return EncodeBmp32(copy);
  }
}

void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName) {
  const std::string name = fileName.toStdString();
  if (picture.width() == 0 || picture.height() == 0)
    throw PictureFileError("There is no picture to save in \"" + name + "\": draw or clear one first");
  // The file is written beside the target and put in its place only when complete, so a failure never
  // costs the user the picture the file held before, nor leaves half a file.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw PictureFileError("Cannot create file \"" + name + "\": " + file.errorString().toStdString());
  const QByteArray bytes = EncodePicture(picture, FormatForFileName(fileName));
  // Without a successful commit() the QSaveFile discards its temporary file when it goes out of
  // scope.
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw PictureFileError("Cannot write file \"" + name + "\": " + file.errorString().toStdString());
}
