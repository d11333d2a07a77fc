/*
 * Turns a file name into the format it is written in, by exact match of its extension against the
 * format table.
 */
#include "picture/picture_format.h"

QString FileExtension(const QString& fileName) {
  for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
    const QChar c = fileName[i];
    if (c == QLatin1Char('.')) return fileName.mid(i);
    if (c == QLatin1Char('\\') || c == QLatin1Char(':')) break;
  }
  return {};
}

FileFormat FormatForFileName(const QString& fileName) {
  const QString extension = FileExtension(fileName);
  for (const FileFormatRow& row : FileFormats()) {
    // A row with a depth never matches, so an extension found only there ends as CodecBmp.
    if (row.depth) continue;
    for (std::string_view candidate : row.extensions)
      if (!candidate.empty() && extension == QLatin1String(candidate.data(), std::ssize(candidate))) return row.format;
  }
  return FileFormat::CodecBmp;
}
