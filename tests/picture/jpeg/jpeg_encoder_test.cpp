#include "picture/jpeg/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <QBuffer>
#include <QByteArray>

#include "picture/picture_file_error.h"
#include "tests/picture/qt_writers.h"

namespace {

heightfield::GrayPicture Noise(int width, int height) {
  heightfield::GrayPicture picture(width, height, 0);
  std::uint32_t random = 2463534242u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      random = random * 1664525u + 1013904223u;
      picture.set(x, y, static_cast<std::uint8_t>(random >> 24));
    }
  return picture;
}

// Smooth, as a height map is, with the whole range of levels.
heightfield::GrayPicture Gradient(int width, int height) {
  heightfield::GrayPicture picture(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.set(x, y, static_cast<std::uint8_t>((x * 3 + y * 5) % 256));
  return picture;
}

QByteArray Ours(const heightfield::GrayPicture& picture, int quality, std::string_view comment = {},
                JpegDensity density = {}) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteGrayJpeg(picture, comment, quality, buffer, nullptr, density);
  return bytes;
}

// Without a GUI application (this test's, the command line's and the Python module's case) Qt gives an
// image 100 dots an inch: the bytes with the default density are Qt's.
TEST(JpegEncoderTest, TheBytesAreThoseQtsWriterWroteAtEverySizeAndQuality) {
  const std::string comment = "[wave1]\ncenter_x = \"40\"\n";
  const struct {
    int width;
    int height;
  } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {13, 5}, {8, 8}, {17, 9}, {256, 256}, {1001, 333}};
  // The program writes 1 to 100; 0 and the values past either end are taken as Qt took them.
  for (const auto size : sizes)
    for (const bool noisy : {true, false}) {
      const auto picture = noisy ? Noise(size.width, size.height) : Gradient(size.width, size.height);
      for (const int quality : {-1, 0, 1, 2, 25, 50, 75, 90, 99, 100, 101}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                     (noisy ? " noise" : " gradient") + " at " + std::to_string(quality));
        const QByteArray qt = QtJpeg(picture, quality);
        ASSERT_FALSE(qt.isEmpty());
        EXPECT_TRUE(Ours(picture, quality) == qt);
        EXPECT_TRUE(Ours(picture, quality, comment) == QtJpeg(picture, quality, comment));
      }
    }
}

TEST(JpegEncoderTest, ACommentTooLongForItsSegmentIsCutWhereItWasCut) {
  const auto picture = Gradient(9, 9);
  for (const std::size_t length : {std::size_t{65533}, std::size_t{65534}, std::size_t{70000}}) {
    const std::string comment(length, 'x');
    EXPECT_TRUE(Ours(picture, 90, comment) == QtJpeg(picture, 90, comment)) << length;
  }
}

// The density is stated in dots an inch or a centimetre, whichever Qt found nearer, rounded as it rounded.
TEST(JpegEncoderTest, EveryDensityIsStatedAsQtStatedIt) {
  const JpegDensity densities[] = {
      {3937, 3937},      // 100 dots an inch: Qt's images without a GUI application
      {3780, 3780},      // 96: with one, on ordinary screens
      {2835, 2835},      // 72
      {5669, 5669},      // 144
      {4000, 4000},      // 40 dots a centimetre exactly
      {3937, 3780},      // the two directions apart
      {3960, 3960},      // 100.58 an inch, 39.6 a centimetre: the inch is nearer
      {6005, 6005},      // 152.53 an inch, 60.05 a centimetre: the centimetre is nearer
      {1, 1},            // the least Qt keeps
      {39370, 39370},    // 1000 an inch
      {3000000, 10000},  // past what the segment's 16 bits hold: cut as Qt cut it
  };
  const auto picture = Noise(5, 3);
  for (const JpegDensity density : densities) {
    SCOPED_TRACE(std::to_string(density.dotsPerMetreX) + " x " + std::to_string(density.dotsPerMetreY));
    EXPECT_TRUE(Ours(picture, 90, "text", density) == QtJpeg(picture, 90, "text", density));
  }
}

TEST(JpegEncoderTest, WhatLibjpegRefusesIsAPictureFileErrorAndNothingIsWritten) {
  // libjpeg takes at most 65500 pixels a side; it says so, through the error handler, at the start.
  const heightfield::GrayPicture wide(65501, 1, 100);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  try {
    WriteGrayJpeg(wide, "text", 90, buffer);
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    EXPECT_STREQ(error.what(), "The JPEG encoder failed: Maximum supported image dimension is 65500 pixels");
  }
  EXPECT_TRUE(bytes.isEmpty());
}

TEST(JpegEncoderTest, AnEmptyPictureIsRefused) {
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
      WriteGrayJpeg(heightfield::GrayPicture(width, height, 0), {}, 90, buffer);
      FAIL() << "no error for " << width << " x " << height;
    } catch (const PictureFileError& error) {
      EXPECT_EQ(std::string(error.what()),
                "The JPEG encoder failed: a JPEG holds at least one pixel, and this picture is " + std::to_string(width) +
                    " x " + std::to_string(height));
    }
    EXPECT_EQ(buffer.size(), 0);
  }
}

}  // namespace
