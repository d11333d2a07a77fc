#include "picture/file_formats.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include "files/height_export.h"
#include "heightfield/gray_picture.h"
#include "picture/picture_file.h"

namespace {

std::optional<FileFormat> ContentsOf(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return FormatOfContents(buffer);
}

TEST(FileFormatsTest, EveryFormatHasOneRow) {
  for (int f = static_cast<int>(FileFormat::Bmp); f <= static_cast<int>(FileFormat::NormalMapDirectX); ++f) {
    const auto format = static_cast<FileFormat>(f);
    int rows = 0;
    for (const FileFormatRow& row : FileFormats()) rows += row.format == format;
    EXPECT_EQ(rows, 1) << "format " << f;
    EXPECT_EQ(RowOf(format).format, format);
  }
}

// A file is told by its first bytes, as the container its format writes: a settings file dropped on the
// window, or named on the command line, is read by what it holds, whatever its name.
TEST(FileFormatsTest, AFileIsToldByItsFirstBytes) {
  const heightfield::GrayPicture picture(5, 3, 128);
  for (FileFormat written : {FileFormat::Png, FileFormat::Jpeg, FileFormat::Gif, FileFormat::Tiff, FileFormat::Bmp,
                             FileFormat::CodecBmp}) {
    const std::optional<FileFormat> told = ContentsOf(EncodePicture(picture, written));
    ASSERT_TRUE(told.has_value()) << static_cast<int>(written);
    EXPECT_EQ(*told, written == FileFormat::CodecBmp ? FileFormat::Bmp : written);
  }
  const struct {
    QByteArray head;
    std::optional<FileFormat> format;
  } rows[] = {
      {QByteArray("MM\0*\0\0\0\x08", 8), FileFormat::Tiff},  // big-endian
      {QByteArray("II+\0\x08\0\0\0", 8), FileFormat::Tiff},  // BigTIFF
      {QByteArray("\x76\x2F\x31\x01\x02\0\0\0", 8), FileFormat::Exr},
      {QByteArray("GIF87a"), FileFormat::Gif},
      {QByteArray("GIF88a"), std::nullopt},
      {QByteArray("II*"), std::nullopt},  // too short for its signature
      {QByteArray("[wave1]\nwavelength = 12\n"), std::nullopt},
      {QByteArray(), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(ContentsOf(row.head), row.format) << row.head.toHex().toStdString();
}

// The Export dialog lists the rows with a depth, in the table's order, with their patterns.
TEST(FileFormatsTest, TheExportChoicesAreTheRowsWithADepth) {
  QStringList listed;
  for (const ExportChoice& choice : ExportChoices())
    listed << choice.description + " (" + choice.patterns.join(QLatin1Char(' ')) + ")";
  EXPECT_EQ(listed.join(QStringLiteral("; ")).toStdString(),
            "16-bit PNG (*.png); 16-bit TIFF (*.tif *.tiff); 16-bit RAW (*.r16); Float TIFF (*.tif *.tiff); "
            "OpenEXR (*.exr); Normal map, OpenGL (*.png); Normal map, DirectX (*.png)");
}

}  // namespace
