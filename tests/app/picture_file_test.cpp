/*
 * Checks three separate pieces of picture saving: the format a file name selects, whether encoded
 * gray pixels decode unchanged, and when an error text gets a closing full stop. The tests share
 * no state. The encoding test reads its bytes back with Qt's own image reader, so the encoder is
 * not checked against itself.
 */
#include "app/picture_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "app/command_errors.h"

namespace {

TEST(FileExtensionTest, TheLastDotBackslashOrColonDecides) {
  // The extension starts at the last dot, backslash or colon, and is empty unless that character
  // is a dot. In "x.png\a" the backslash comes last, so nothing is left; in "/tmp/x.d/a" the dot
  // does, giving ".d/a".
  const struct {
    const char* name;
    const char* extension;
    PictureFileFormat format;
  } rows[] = {
      {"/tmp/a.png", ".png", PictureFileFormat::Png},
      {"/tmp/a.PNG", ".PNG", PictureFileFormat::CodecBmp},  // comparisons are case-sensitive
      {"/tmp/a.bmp", ".bmp", PictureFileFormat::OwnBmp},
      {"/tmp/a.BMP", ".BMP", PictureFileFormat::CodecBmp},
      {"/tmp/a.jpg", ".jpg", PictureFileFormat::Jpeg},
      {"/tmp/a.jpeg", ".jpeg", PictureFileFormat::Jpeg},
      {"/tmp/a.gif", ".gif", PictureFileFormat::Gif},
      {"/tmp/a.tif", ".tif", PictureFileFormat::Tiff},
      {"/tmp/a.tiff", ".tiff", PictureFileFormat::Tiff},
      {"/tmp/a.tar.gif", ".gif", PictureFileFormat::Gif},
      {"/tmp/a", "", PictureFileFormat::CodecBmp},
      {"/tmp/a.", ".", PictureFileFormat::CodecBmp},
      {"/tmp/x.d/a", ".d/a", PictureFileFormat::CodecBmp},  // "/" is an ordinary character
      {"/tmp/x.png/a", ".png/a", PictureFileFormat::CodecBmp},
      {"c:a", "", PictureFileFormat::CodecBmp},
      {"x.png\\a", "", PictureFileFormat::CodecBmp},
      {"x.png:a", "", PictureFileFormat::CodecBmp},
      {"x\\a.gif", ".gif", PictureFileFormat::Gif},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileExtension(QString::fromUtf8(row.name)), QString::fromUtf8(row.extension));
    EXPECT_EQ(FormatForFileName(QString::fromUtf8(row.name)), row.format);
  }
}

TEST(EncodePictureTest, GifAndBmp32HoldEveryGrayLevelExactly) {
  // 256 x 3: every gray level once per row, so a palette or channel-order slip shows.
  heightfield::GrayPicture picture(256, 3, 0);
  // The middle row runs backwards, so (0, 0) holds 0 and (0, 1) holds 255, and neighbouring rows
  // cannot be swapped unnoticed.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) picture.set(x, y, static_cast<std::uint8_t>(y == 1 ? 255 - x : x));
  for (PictureFileFormat format : {PictureFileFormat::Gif, PictureFileFormat::CodecBmp}) {
    QByteArray bytes = EncodePicture(picture, format);
    // The buffer refers to bytes without copying them, so bytes must outlive the reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(back.size(), QSize(256, 3));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) {
        const QRgb p = back.pixel(x, y);
        ASSERT_EQ(qRed(p), picture.at(x, y)) << x << "," << y;
        ASSERT_EQ(qGreen(p), picture.at(x, y));
        ASSERT_EQ(qBlue(p), picture.at(x, y));
      }
  }
}

// The last character's code decides: "/" is 47, above the full stop's 46, while "'" is 39 and ")"
// is 41. Empty text stays empty.
TEST(ErrorBoxTextTest, AFullStopIsAddedAfterCharactersThatSortAboveIt) {
  EXPECT_EQ(ErrorBoxText("'abc' is not a valid integer value"), "'abc' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Floating point overflow"), "Floating point overflow.");
  EXPECT_EQ(ErrorBoxText("done."), "done.");
  EXPECT_EQ(ErrorBoxText("quoted 'x'"), "quoted 'x'");  // "'" sorts below "."
  EXPECT_EQ(ErrorBoxText("size (0)"), "size (0)");
  EXPECT_EQ(ErrorBoxText("path/"), "path/.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
