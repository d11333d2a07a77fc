#include "picture/picture_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include "files/picture_files.h"
#include "heightfield/render.h"
#include "picture/bmp_encoder.h"
#include "tests/picture/qt_writers.h"


namespace {

TEST(FileExtensionTest, TheLastDotBackslashOrColonDecides) {
  const struct {
    const char* name;
    const char* extension;
    FileFormat format;
  } rows[] = {
      {"/tmp/a.png", ".png", FileFormat::Png},
      {"/tmp/a.PNG", ".PNG", FileFormat::CodecBmp},  // comparisons are case-sensitive
      {"/tmp/a.bmp", ".bmp", FileFormat::Bmp},
      {"/tmp/a.BMP", ".BMP", FileFormat::CodecBmp},
      {"/tmp/a.jpg", ".jpg", FileFormat::Jpeg},
      {"/tmp/a.jpeg", ".jpeg", FileFormat::Jpeg},
      {"/tmp/a.gif", ".gif", FileFormat::Gif},
      {"/tmp/a.tif", ".tif", FileFormat::Tiff},
      {"/tmp/a.tiff", ".tiff", FileFormat::Tiff},
      {"/tmp/a.tar.gif", ".gif", FileFormat::Gif},
      {"/tmp/a", "", FileFormat::CodecBmp},
      {"/tmp/a.", ".", FileFormat::CodecBmp},
      {"/tmp/x.d/a", ".d/a", FileFormat::CodecBmp},  // "/" is an ordinary character
      {"/tmp/x.png/a", ".png/a", FileFormat::CodecBmp},
      {"c:a", "", FileFormat::CodecBmp},
      {"x.png\\a", "", FileFormat::CodecBmp},
      {"x.png:a", "", FileFormat::CodecBmp},
      {"x\\a.gif", ".gif", FileFormat::Gif},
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
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) picture.set(x, y, static_cast<std::uint8_t>(y == 1 ? 255 - x : x));
  for (FileFormat format : {FileFormat::Gif, FileFormat::CodecBmp, FileFormat::Bmp}) {
    QByteArray bytes = EncodePicture(picture, format);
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

TEST(EncodePictureTest, PngTiffAndJpegHoldOneGrayChannel) {
  heightfield::GrayPicture picture(97, 61, 0);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) picture.set(x, y, static_cast<std::uint8_t>(x * 2 + y));  // smooth, as a height map is
  for (FileFormat format : {FileFormat::Png, FileFormat::Tiff, FileFormat::Jpeg}) {
    SCOPED_TRACE(static_cast<int>(format));
    QByteArray bytes = EncodePicture(picture, format);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 97; ++x) {
        const int level = qGray(back.pixel(x, y));
        if (format == FileFormat::Jpeg) ASSERT_NEAR(level, picture.at(x, y), 12) << x << "," << y;
        else ASSERT_EQ(level, picture.at(x, y)) << x << "," << y;
      }
  }
  // The headers say so too: PNG colour type 0 at 8 bits; one component in the JPEG frame header.
  const QByteArray png = EncodePicture(picture, FileFormat::Png);
  EXPECT_EQ(png.at(24), 8);
  EXPECT_EQ(png.at(25), 0);
  const QByteArray jpeg = EncodePicture(picture, FileFormat::Jpeg);
  const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GE(frame, 0);
  EXPECT_EQ(jpeg.at(frame + 9), 1);
}

TEST(EncodePictureTest, AJpegOfABusySceneKeepsItsGrayLevelsWithinTwelve) {
  // Short waves crossing at full amplitude: at a quality of 75 this comes back off by 18 levels, at 90 by 9.
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  settings.xTextureSize = {64, 64};
  settings.xGain = 1;
  settings.Xo = {10, 50, 32, -20};
  settings.Yo = {12, 40, 70, 30};
  settings.xWaveLength = {7, 10.5L, 14.5L, 5};
  settings.xAmplitude = {1, 0.8L, 0.6L, 0.5L};
  settings.xPolarity = {false, true, false, true};
  heightfield::DiscardingLog log;
  heightfield::GrayPicture picture;
  heightfield::Render(settings, picture, log, ".");
  QByteArray bytes = EncodePicture(picture, FileFormat::Jpeg);
  QBuffer buffer(&bytes);
  const QImage back = QImageReader(&buffer).read().convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(back.size(), QSize(64, 64));
  int worst = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) worst = std::max(worst, std::abs(back.constScanLine(y)[x] - picture.at(x, y)));
  EXPECT_LE(worst, 12);
  // A lower quality is taken when asked for: a smaller file.
  EXPECT_LT(EncodePicture(picture, FileFormat::Jpeg, {}, 50).size(), bytes.size());
}

TEST(BmpTest, TheOwnBmpIsTheBitmapQtWritesAt24Bits) {
  // Odd widths need row padding; the header fields but the resolution are what Qt's writer puts there.
  for (int width : {1, 2, 3, 5, 8}) {
    heightfield::GrayPicture picture(width, 3, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) picture.set(x, y, static_cast<std::uint8_t>(40 * x + y));
    QByteArray ours = EncodePicture(picture, FileFormat::Bmp);
    QByteArray qt;
    QBuffer buffer(&qt);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "bmp").write(QtGrayImage(picture).convertToFormat(QImage::Format_RGB32)));
    ASSERT_EQ(ours.size(), qt.size()) << "width " << width;
    // Bytes 38..45 hold the resolution, which Qt takes from the screen.
    EXPECT_EQ(ours.left(38), qt.left(38)) << "width " << width;
    EXPECT_EQ(ours.mid(46), qt.mid(46)) << "width " << width;
  }
}

TEST(BmpTest, TheFormatsThirtyTwoBitSizeFieldBoundsThePicture) {
  // 24 bits a pixel: 32768 x 32768 is 3 GiB, inside the 4 GiB the size field can state.
  EXPECT_EQ(BmpFileBytes(32768, 32768, BmpDepth::Bits24), 54u + 3ull * 32768 * 32768);
  EXPECT_EQ(BmpFileBytes(5, 3, BmpDepth::Bits24), 54u + 16u * 3);
  EXPECT_GE(LargestBmpSide(BmpDepth::Bits24), 32768);
  // 32 bits a pixel: 4 * 32768^2 + 54 is just past it.
  EXPECT_EQ(LargestBmpSide(BmpDepth::Bits32), 32767);
  EXPECT_LE(BmpFileBytes(32767, 32767, BmpDepth::Bits32), 0xFFFFFFFFull);
  EXPECT_GT(BmpFileBytes(32768, 32768, BmpDepth::Bits32), 0xFFFFFFFFull);
}

TEST(BmpTest, APictureTooLargeForTheFormatIsRefusedBeforeTheFileIsTouched) {
  // 16 x 2^26 pixels at 32 bits is exactly 4 GiB of pixels: one row too many for the size field. The
  // picture is 1 GiB of memory, never written.
  heightfield::GrayPicture picture(16, 1 << 26, 0);
  QTemporaryDir folder;
  const QString path = folder.filePath("big.BMP");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  try {
    SavePicture(picture, path);
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    EXPECT_STREQ(error.what(), "The picture is too large for a BMP file: a 32-bit BMP holds at most 32767 x 32767 pixels");
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({"big.BMP"}));
}

// While it lives, files this process writes cannot grow beyond `bytes`: a write past it fails as on a full
// disk (with "File too large" instead of "No space left on device"), part-way through a file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(SavePictureTest, AWriteThatFailsPartWayGivesTheSystemsReasonAndKeepsTheOldFile) {
  heightfield::GrayPicture picture(512, 512, 0);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) picture.set(x, y, static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x * y)));
  QTemporaryDir folder;
  for (const char* name : {"old.png", "old.bmp", "old.gif", "old.tif", "old.BMP"}) {
    SCOPED_TRACE(name);
    const QString path = folder.filePath(name);
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("the picture saved before");
    }
    try {
      const FileSizeLimit limit(20000);
      SavePicture(picture, path);
      FAIL() << "no error";
    } catch (const PictureFileError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot write file \"" + path.toStdString() + "\": File too large");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the picture saved before");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(name).size(), 1);
  }
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

}  // namespace
