#include "picture/tiff/tiff_encoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "picture/picture_file_error.h"
#include "tests/picture/encoder_test_support.h"

namespace {

// What libtiff's own reader finds in a file.
struct TiffContents {
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  std::uint16_t bitsPerSample = 0, samplesPerPixel = 0, sampleFormat = 0, photometric = 0, compression = 0,
                predictor = 0;
  std::optional<std::string> description;
  bool hasDateTime = false, hasSoftware = false;
  std::vector<unsigned char> samples;  // every row, read with TIFFReadScanline
};

TiffContents ReadWithLibtiff(const QByteArray& bytes) {
  QTemporaryDir folder;
  const QString path = folder.filePath("read.tif");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  TiffContents c;
  TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
  if (!tiff) {
    ADD_FAILURE() << "libtiff cannot open the file";
    return c;
  }
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &c.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &c.height);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &c.rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &c.bitsPerSample);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &c.samplesPerPixel);
  TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &c.sampleFormat);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &c.photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &c.compression);
  TIFFGetField(tiff, TIFFTAG_PREDICTOR, &c.predictor);
  const char* text = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text)) c.description = text;
  c.hasDateTime = TIFFGetField(tiff, TIFFTAG_DATETIME, &text);
  c.hasSoftware = TIFFGetField(tiff, TIFFTAG_SOFTWARE, &text);
  const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
  c.samples.resize(rowBytes * c.height);
  for (std::uint32_t y = 0; y < c.height; ++y)
    if (TIFFReadScanline(tiff, c.samples.data() + rowBytes * y, y) < 0) {
      ADD_FAILURE() << "row " << y << " cannot be read";
      break;
    }
  TIFFClose(tiff);
  return c;
}

// The file libtiff writes by itself, through its own predictor and deflate codec a strip at a time at ZIP
// quality `quality` (0: its default), for the samples and tags the encoder takes, without a description.
QByteArray WrittenByLibtiffAlone(int width, int height, std::uint16_t bits, std::uint16_t sampleFormat,
                                 std::uint16_t predictor, int quality, const void* samples) {
  QTemporaryDir folder;
  const QString path = folder.filePath("libtiff.tif");
  TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "wl");
  if (!tiff) {
    ADD_FAILURE() << "libtiff cannot create a file";
    return {};
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bits / 8;
  const auto rowsPerStrip =
      static_cast<std::uint32_t>(std::clamp<std::size_t>((256u << 10) / rowBytes, 1, static_cast<std::size_t>(height)));
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK});
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_ADOBE_DEFLATE});
  TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
  if (quality != 0) TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, quality);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const auto* bytes = static_cast<const unsigned char*>(samples);
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(height); y += rowsPerStrip) {
    const std::size_t size = rowBytes * std::min(rowsPerStrip, static_cast<std::uint32_t>(height) - y);
    // The predictors work in place.
    std::vector<unsigned char> strip(bytes + rowBytes * y, bytes + rowBytes * y + size);
    EXPECT_GE(TIFFWriteEncodedStrip(tiff, y / rowsPerStrip, strip.data(), static_cast<tmsize_t>(size)), 0);
  }
  TIFFClose(tiff);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

template <class Write>
QByteArray Encode(Write&& write) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  write(buffer);
  return bytes;
}

struct Size {
  int width, height;
};
// 1 x 1; rows of odd length; heights that end in a short strip for every sample size (a strip holds
// 256 KiB: 262, 131 and 65 rows of 1000 samples); and rows longer than a strip, one row a strip for 16-bit
// and float samples.
constexpr Size kSizes[] = {{1, 1}, {7, 300}, {300, 7}, {1000, 600}, {1000, 131}, {1000, 200}, {140001, 3}};

TEST(TiffEncoderTest, EverySampleComesBackAsWrittenWithTheTagsAsked) {
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::vector<std::uint16_t> wide = Samples16(size.width, size.height);
    const std::vector<float> floats = FloatSamples(size.width, size.height);
    heightfield::GrayPicture gray(size.width, size.height, 0);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) gray.set(x, y, static_cast<std::uint8_t>(x * 37 + y * 11 + (x ^ y)));

    const struct {
      const char* name;
      std::function<void(QIODevice&)> write;
      std::uint16_t bits, sampleFormat, predictor;
      int quality;  // gray pictures at libtiff's default (0), heights at a faster level
      const void* samples;
      bool libtiffsBytes;  // 16-bit heights are deflated by the sample deflater, not libtiff's deflate
    } kinds[] = {
        {"8-bit", [&](QIODevice& d) { WriteGrayTiff(gray, {}, d); }, 8, SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL, 0,
         gray.data(), true},
        {"16-bit", [&](QIODevice& d) { WriteGray16Tiff({size.width, size.height, wide.data()}, {}, d); }, 16,
         SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL, 1, wide.data(), false},
        {"float", [&](QIODevice& d) { WriteFloatTiff({size.width, size.height, floats.data()}, {}, d); }, 32,
         SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT, 1, floats.data(), true},
    };
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.name);
      const QByteArray bytes = Encode(kind.write);
      const TiffContents c = ReadWithLibtiff(bytes);
      EXPECT_EQ(c.width, static_cast<std::uint32_t>(size.width));
      ASSERT_EQ(c.height, static_cast<std::uint32_t>(size.height));
      EXPECT_EQ(c.bitsPerSample, kind.bits);
      EXPECT_EQ(c.samplesPerPixel, 1);
      EXPECT_EQ(c.sampleFormat, kind.sampleFormat);
      EXPECT_EQ(c.photometric, PHOTOMETRIC_MINISBLACK);
      EXPECT_EQ(c.compression, COMPRESSION_ADOBE_DEFLATE);
      EXPECT_EQ(c.predictor, kind.predictor);
      const std::size_t rowBytes = static_cast<std::size_t>(size.width) * kind.bits / 8;
      EXPECT_EQ(c.rowsPerStrip, std::min<std::size_t>(std::max<std::size_t>((256u << 10) / rowBytes, 1), size.height));
      EXPECT_FALSE(c.description);
      EXPECT_FALSE(c.hasDateTime);
      EXPECT_FALSE(c.hasSoftware);
      // Compared as bytes: bits for the floats, NaN payloads included.
      ASSERT_EQ(c.samples.size(), rowBytes * static_cast<std::size_t>(size.height));
      EXPECT_EQ(std::memcmp(c.samples.data(), kind.samples, c.samples.size()), 0);
      // Nothing varies from one run to the next, and (16-bit heights aside) the strips compressed on all
      // cores are those libtiff compresses one after the other.
      EXPECT_EQ(Encode(kind.write), bytes);
      if (kind.libtiffsBytes) {
        EXPECT_TRUE(bytes == WrittenByLibtiffAlone(size.width, size.height, kind.bits, kind.sampleFormat,
                                                   kind.predictor, kind.quality, kind.samples))
            << "not the bytes libtiff writes";
      }
    }
  }
}

// Heights as a renderer makes them, in rows long enough to be compressed in halves: smooth values whose
// low bytes are noise, and a band of zeros (a tile's faded middle) whose low bytes are runs. libtiff reads
// back every bit, and the file is about as large as libtiff's own.
TEST(TiffEncoderTest, LongRowsOfFloatHeightsComeBackFromHalvesAsSmallAsLibtiffsOwn) {
  constexpr int kWidth = 5000, kHeight = 40;
  std::vector<float> heights(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool faded = x > 1500 && x < 3500;
      heights[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
          faded ? 0.0f : static_cast<float>(std::sin(x * 0.0173 + y * 0.031) * 0.4 / (1 + 0.001 * x));
    }
  }
  const QByteArray bytes = Encode([&](QIODevice& d) { WriteFloatTiff({kWidth, kHeight, heights.data()}, {}, d); });
  const TiffContents c = ReadWithLibtiff(bytes);
  ASSERT_EQ(c.samples.size(), heights.size() * sizeof(float));
  EXPECT_EQ(std::memcmp(c.samples.data(), heights.data(), c.samples.size()), 0);
  const QByteArray libtiffs =
      WrittenByLibtiffAlone(kWidth, kHeight, 32, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT, 1, heights.data());
  EXPECT_FALSE(bytes == libtiffs) << "written whole, not in halves";
  // The high halves' matches are looked for at even offsets only, which on these few short rows misses
  // about 5 % (on rendered heights at 8192 x 8192 the files are within 2 % of libtiff's).
  EXPECT_LT(bytes.size(), libtiffs.size() * 106 / 100);
}

TEST(TiffEncoderTest, TheSettingsTextIsTheImageDescriptionByteForByte) {
  const std::string longText(100000, 'w');
  const std::vector<float> floats = FloatSamples(3, 2);
  for (const std::string& text : {std::string("waves = 4\n"), std::string("# Réglages — 波の高さ ✓\nname = \"ü\"\n"),
                                  longText}) {
    QByteArray bytes = Encode([&](QIODevice& d) { WriteFloatTiff({3, 2, floats.data()}, text, d); });
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadTiffSettingsText(buffer), text);
    EXPECT_EQ(ReadWithLibtiff(bytes).description, text);
  }
  QByteArray plain = Encode([&](QIODevice& d) { WriteGrayTiff(heightfield::GrayPicture(2, 2, 9), {}, d); });
  QBuffer buffer(&plain);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadTiffSettingsText(buffer), std::nullopt);
}

TEST(TiffEncoderTest, WhatATiffCannotHoldIsRefusedAndWhatIsNoTiffCannotBeRead) {
  QBuffer device;
  device.open(QIODevice::ReadWrite);
  EXPECT_THROW(WriteGrayTiff(heightfield::GrayPicture(), {}, device), PictureFileError);
  EXPECT_THROW(WriteGrayTiff(heightfield::GrayPicture(0, 5, 0), {}, device), PictureFileError);
  EXPECT_THROW(WriteGrayTiff(heightfield::GrayPicture(2, 2, 0), std::string("a\0b", 3), device), PictureFileError);
  EXPECT_EQ(device.size(), 0);

  QByteArray notTiff("II*\0 this is not a TIFF file", 28);
  QBuffer reader(&notTiff);
  reader.open(QIODevice::ReadOnly);
  try {
    ReadTiffSettingsText(reader);
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("The TIFF file cannot be read: ", 0), 0u) << error.what();
  }
}

}  // namespace
