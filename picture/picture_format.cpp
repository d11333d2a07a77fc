#include "picture/picture_format.h"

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
