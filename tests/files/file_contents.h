#pragma once

// What a picture file holds, read back by the formats' own libraries: for tests that care what a file
// says, not how its encoder compressed it (a loop's files are compressed for speed, a still's for size).

#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QFile>
#include <QImage>
#include <QString>

#include "picture/file_formats.h"

// libtiff's reading of a one-sample-a-pixel file, as the raw bytes of every row.
struct TiffContents {
  std::uint16_t bitsPerSample = 0, sampleFormat = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<unsigned char> bytes;
};

inline TiffContents ReadWithLibtiff(const QString& path) {
  TiffContents c;
  TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
  if (!tiff) {
    ADD_FAILURE() << "libtiff cannot open " << path.toStdString();
    return c;
  }
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &c.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &c.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &c.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &c.sampleFormat);
  const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
  c.bytes.resize(rowBytes * c.height);
  for (std::uint32_t y = 0; y < c.height; ++y)
    if (TIFFReadScanline(tiff, c.bytes.data() + rowBytes * y, y) < 0) ADD_FAILURE() << "row " << y;
  TIFFClose(tiff);
  return c;
}

inline std::vector<float> ReadWithOpenExr(const QString& path) {
  Imf::InputFile input(path.toLocal8Bit().constData());
  const Imath::Box2i window = input.header().dataWindow();
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  std::vector<float> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 42.0f);
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(samples.data()), sizeof(float),
                               sizeof(float) * static_cast<std::size_t>(width)));
  input.setFrameBuffer(frame);
  input.readPixels(window.min.y, window.max.y);
  return samples;
}

// A PNG, TIFF or OpenEXR file's samples, bit for bit (a PNG's as Qt reads it), and the settings it carries.
struct FileContents {
  int width = 0, height = 0;
  std::vector<unsigned char> samples;
  std::optional<std::string> settings;
};

inline FileContents ContentsOf(const QString& path) {
  FileContents contents;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return contents;
  }
  const std::optional<FileFormat> format = FormatOfContents(file);
  file.seek(0);
  if (!format) {
    ADD_FAILURE() << path.toStdString() << " is no picture this program reads settings from";
    return contents;
  }
  contents.settings = RowOf(*format).readSettingsText(file);
  if (path.endsWith(".exr")) {
    const std::vector<float> samples = ReadWithOpenExr(path);
    contents.samples.resize(samples.size() * sizeof(float));
    std::memcpy(contents.samples.data(), samples.data(), contents.samples.size());
  } else if (path.endsWith(".tif")) {
    TiffContents tiff = ReadWithLibtiff(path);
    contents.width = static_cast<int>(tiff.width);
    contents.height = static_cast<int>(tiff.height);
    contents.samples = std::move(tiff.bytes);
  } else {
    const QImage image(path);
    contents.width = image.width();
    contents.height = image.height();
    const auto rowBytes = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.depth() / 8);
    for (int y = 0; y < image.height(); ++y)
      contents.samples.insert(contents.samples.end(), image.constScanLine(y), image.constScanLine(y) + rowBytes);
  }
  return contents;
}

// Both files hold the same samples and settings.
inline void ExpectSameContents(const QString& path, const QString& expected) {
  const FileContents a = ContentsOf(path), b = ContentsOf(expected);
  EXPECT_FALSE(a.samples.empty()) << path.toStdString();
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.samples == b.samples) << path.toStdString() << " holds other samples than " << expected.toStdString();
  EXPECT_EQ(a.settings, b.settings);
}
