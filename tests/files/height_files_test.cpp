/*
 * Saves a small rendered scene to files, reads them back with Qt, libtiff, OpenEXR and the
 * encoders' own settings readers, and compares the samples and settings text with what went in.
 * The scene comes from Scene by way of Render, so the tests share one 37 x 23 picture and write
 * those numbers out as literals. The tests of failure run over the list that Exports builds, and
 * check that a save which throws leaves an older file at the path as it was. Files go into
 * temporary folders that vanish with their test.
 */
#include "files/height_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "files/atomic_file.h"
#include "heightfield/render.h"
#include "picture/exr/exr_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/tiff/tiff_encoder.h"
#include "tests/files/file_contents.h"
#include "tests/picture/encoder_test_support.h"

namespace {

using heightfield::HeightMap;
using heightfield::NormalConvention;

// A settings file's text, with what a careless writer would lose: lines, quotes and non-ASCII letters.
constexpr std::string_view kSettings = "[picture]\nsize = \"37 x 23\"\n# Wellenlänge, longueur d'onde\n";

// Two waves off the picture's centre on a picture whose sides are odd and unequal, so a transposed or
// shifted row shows.
heightfield::WaveSettings Scene() {
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  // Flattens all the waves first, so that only waves 0 and 1, given an amplitude below, shape the
  // picture. Wave 0 keeps the length 10 set here; wave 1 gets its own.
  for (std::size_t i = 0; i < heightfield::kWaveCount; ++i) {
    settings.xWaveLength[i] = 10;
    settings.xAmplitude[i] = 0;
  }
  settings.xAmplitude[0] = 0.5L;
  settings.Xo[1] = 30;
  settings.Yo[1] = 4;
  settings.xWaveLength[1] = 7;
  settings.xAmplitude[1] = 0.75L;
  // Width, then height: 851 samples. The tests repeat 37 and 23 in their expected sizes, so a
  // change here has to be made there too.
  settings.xTextureSize = {37, 23};
  settings.xGain = 1;
  return settings;
}

template <class Sample>
HeightMap<Sample> Render(void (*render)(const heightfield::WaveSettings&, HeightMap<Sample>&, heightfield::SettingsLog&,
                                        std::string_view, const heightfield::RenderObserver*)) {
  HeightMap<Sample> map;
  heightfield::DiscardingLog log;
  render(Scene(), map, log, ".", nullptr);
  return map;
}

// EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so needs a void
// function. After a failed open the result is empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

template <class Read>
auto SettingsTextOf(const QString& path, Read read) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return read(file);
}

// Copies the bytes because a byte buffer may not simply be read through a pointer to another type.
// The division drops an incomplete last sample; a 16-bit scene gives 1702 / 2 = 851.
template <class Sample>
std::vector<Sample> SamplesOf(const std::vector<unsigned char>& bytes) {
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

TEST(SaveHeights16Test, EveryFormatHoldsEverySampleAndPngAndTiffTheSettings) {
  const HeightMap<std::uint16_t> heights = Render<std::uint16_t>(heightfield::RenderHeights16);
  ASSERT_EQ(heights.width, 37);
  ASSERT_EQ(heights.height, 23);
  // A flat or nearly flat picture would look right even with its rows mixed up, so the comparisons
  // below mean something only if the samples vary.
  ASSERT_GT(std::set<std::uint16_t>(heights.samples.begin(), heights.samples.end()).size(), 200u) << "a varied scene";
  QTemporaryDir folder;

  const QString png = folder.filePath("heights.png");
  SaveHeights16(heights, FileFormat::Png16, png, kSettings);
  const QImage image(png);
  // Has to hold before the rows are read: the cast below takes each pixel as one 16-bit number in
  // host order.
  ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
  ASSERT_EQ(image.size(), QSize(37, 23));
  std::vector<std::uint16_t> fromPng;
  // Goes row by row because Qt pads scan lines to a multiple of 4 bytes: 37 samples take 74 bytes,
  // but the next row starts 76 bytes on.
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
    fromPng.insert(fromPng.end(), row, row + image.width());
  }
  EXPECT_EQ(fromPng, std::vector<std::uint16_t>(heights.samples.begin(), heights.samples.end()));
  EXPECT_EQ(SettingsTextOf(png, ReadPngSettingsText), std::string(kSettings));

  const QString tif = folder.filePath("heights.tif");
  SaveHeights16(heights, FileFormat::Tiff16, tif, kSettings);
  const TiffContents tiff = ReadWithLibtiff(tif);
  EXPECT_EQ(tiff.width, 37u);
  EXPECT_EQ(tiff.height, 23u);
  EXPECT_EQ(tiff.bitsPerSample, 16);
  EXPECT_EQ(tiff.sampleFormat, SAMPLEFORMAT_UINT);
  EXPECT_EQ(SamplesOf<std::uint16_t>(tiff.bytes), std::vector<std::uint16_t>(heights.samples.begin(), heights.samples.end()));  // libtiff gives host order
  EXPECT_EQ(SettingsTextOf(tif, ReadTiffSettingsText), std::string(kSettings));

  // No header and no settings: the samples alone, little-endian.
  const QString raw = folder.filePath("heights.r16");
  SaveHeights16(heights, FileFormat::Raw16, raw, kSettings);
  const QByteArray bytes = ReadAll(raw);
  // The exact size, 1702 bytes, leaves no room for a header or the settings text. It also keeps
  // the loop below, which reads bytes in pairs, inside the array.
  ASSERT_EQ(bytes.size(), 2 * 37 * 23);
  std::vector<std::uint16_t> fromRaw;
  // The low byte comes first: 0x34, 0x92 gives 0x9234. The casts to unsigned char matter where
  // char is signed, since a byte from 0x80 up would otherwise spread its sign over the high bits.
  for (qsizetype i = 0; i < bytes.size(); i += 2)
    fromRaw.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
  EXPECT_EQ(fromRaw, std::vector<std::uint16_t>(heights.samples.begin(), heights.samples.end()));
}

TEST(SaveHeightsFloatTest, TiffAndExrHoldEveryBitOfEverySampleAndTheSettings) {
  HeightMap<float> heights = Render<float>(heightfield::RenderHeightsFloat);
  ASSERT_EQ(heights.samples.size(), 37u * 23u);
  // Rendered heights are ordinary numbers; these show nothing is converted on the way.
  heights.samples[1] = -0.0f;
  // A NaN with a payload, which a conversion could replace by another NaN.
  heights.samples[2] = std::bit_cast<float>(0x7FC12345u);
  heights.samples[3] = std::numeric_limits<float>::denorm_min();
  // Taken after the samples above are set, and as bit patterns: as floats, a NaN would not equal
  // itself and -0 would equal 0.
  const std::vector<std::uint32_t> expected = Bits({heights.samples.begin(), heights.samples.end()});
  QTemporaryDir folder;

  // Written for size, as a still is, and for speed, as a loop's frames are.
  for (const bool forSpeed : {false, true}) {
    SCOPED_TRACE(forSpeed ? "for speed" : "for size");
    const QString tif = folder.filePath("heights.tif");
    // Commit comes before the file is read back. Both rounds use the same path.
    WriteHeightsFloatBeside(heights, FileFormat::FloatTiff, tif, kSettings, nullptr, forSpeed)->Commit();
    const TiffContents tiff = ReadWithLibtiff(tif);
    EXPECT_EQ(tiff.width, 37u);
    EXPECT_EQ(tiff.height, 23u);
    EXPECT_EQ(tiff.bitsPerSample, 32);
    EXPECT_EQ(tiff.sampleFormat, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(SamplesOf<std::uint32_t>(tiff.bytes), expected);
    EXPECT_EQ(SettingsTextOf(tif, ReadTiffSettingsText), std::string(kSettings));

    const QString exr = folder.filePath("heights.exr");
    WriteHeightsFloatBeside(heights, FileFormat::Exr, exr, kSettings, nullptr, forSpeed)->Commit();
    // ReadWithOpenExr fills its buffer with 42 beforehand, so samples the file does not deliver
    // show up as a mismatch.
    EXPECT_EQ(Bits(ReadWithOpenExr(exr)), expected);
    EXPECT_EQ(SettingsTextOf(exr, ReadExrSettingsText), std::string(kSettings));
  }
}

TEST(SaveNormalMapTest, ThePngHoldsTheRowsNormalMapRowMakes) {
  const HeightMap<double> heights = Render<double>(heightfield::RenderHeightsDouble);
  QTemporaryDir folder;
  for (const auto convention : {NormalConvention::OpenGl, NormalConvention::DirectX}) {
    SCOPED_TRACE(convention == NormalConvention::OpenGl ? "OpenGL" : "DirectX");
    const double strength = 3.5;
    const QString path = folder.filePath("normals.png");
    SaveNormalMap(heights, convention, strength, path, kSettings);
    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(37, 23));
    EXPECT_FALSE(image.hasAlphaChannel());
    // One row of 3 bytes a pixel, 111 in all, filled anew for each y.
    std::vector<std::uint8_t> expected(3 * 37);
    std::set<QRgb> colours;
    int wrong = 0;
    for (int y = 0; y < 23; ++y) {
      heightfield::NormalMapRow(heights, y, strength, convention, expected.data());
      for (int x = 0; x < 37; ++x) {
        const QRgb p = image.pixel(x, y);
        colours.insert(p);
        const auto i = static_cast<std::size_t>(3 * x);
        // Adds 1 for a pixel with any channel off, so a broken file gives one count instead of up
        // to 851 failures. Pixel x = 5 is compared with bytes 15, 16 and 17.
        wrong += qRed(p) != expected[i] || qGreen(p) != expected[i + 1] || qBlue(p) != expected[i + 2];
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(colours.size(), 100u) << "a varied scene";
    EXPECT_EQ(SettingsTextOf(path, ReadPngSettingsText), std::string(kSettings));
  }
}

// Every export, as one call that saves a small rendered scene to `path`.
struct Export {
  const char* name;
  std::function<void(const QString& path, const work::ProgressObserver*)> save;
};

std::vector<Export> Exports() {
  // Static, so the maps are rendered once and outlive this function: the lambdas returned use them
  // without capturing them. The format is captured by value, as the loop variable is gone by the
  // time a lambda runs.
  static const HeightMap<std::uint16_t> heights16 = Render<std::uint16_t>(heightfield::RenderHeights16);
  static const HeightMap<float> heightsFloat = Render<float>(heightfield::RenderHeightsFloat);
  static const HeightMap<double> heightsDouble = Render<double>(heightfield::RenderHeightsDouble);
  std::vector<Export> exports;
  for (const auto& [name, format] : {std::pair{"16-bit PNG", FileFormat::Png16}, std::pair{"16-bit TIFF", FileFormat::Tiff16},
                                     std::pair{"RAW", FileFormat::Raw16}})
    exports.push_back({name, [format](const QString& path, const work::ProgressObserver* observer) {
                         SaveHeights16(heights16, format, path, kSettings, observer);
                       }});
  for (const auto& [name, format] : {std::pair{"float TIFF", FileFormat::FloatTiff}, std::pair{"EXR", FileFormat::Exr}})
    exports.push_back({name, [format](const QString& path, const work::ProgressObserver* observer) {
                         SaveHeightsFloat(heightsFloat, format, path, kSettings, observer);
                       }});
  exports.push_back({"normal map", [](const QString& path, const work::ProgressObserver* observer) {
                       SaveNormalMap(heightsDouble, NormalConvention::OpenGl, 1, path, kSettings, observer);
                     }});
  return exports;
}

// A failed ASSERT here leaves only this helper, not the test that called it. The tests compare
// with this text word for word.
void WriteOldFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("the export saved before");
}

TEST(HeightExportTest, ACancelKeepsTheOldFileAndLeavesNoTemporaryOne) {
  for (const Export& e : Exports()) {
    SCOPED_TRACE(e.name);
    // A new folder for each export, so the listing below shows only what this one left behind.
    QTemporaryDir folder;
    const QString path = folder.filePath("old.out");
    WriteOldFile(path);
    const RecordingObserver cancelAtOnce(0);
    EXPECT_THROW(e.save(path, &cancelAtOnce), work::Cancelled);
    EXPECT_EQ(ReadAll(path), "the export saved before");
    // Hidden and system files are listed too, or a leftover temporary file with a dot name would
    // go unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"old.out"}));
    // And without the cancel the same call replaces it, reporting every row.
    const RecordingObserver watch;
    e.save(path, &watch);
    EXPECT_NE(ReadAll(path), "the export saved before");
    ASSERT_FALSE(watch.reports().empty());
    // Progress counts rows, so the last report must say 23 of 23, for the normal map as well.
    EXPECT_EQ(watch.reports().back().done, 23);
    EXPECT_EQ(watch.reports().back().total, 23);
  }
}

TEST(HeightExportTest, AFileThatCannotBeCreatedIsNamedInTheError) {
  QTemporaryDir folder;
  const QString path = folder.filePath("no such folder/heights.out");
  for (const Export& e : Exports()) {
    SCOPED_TRACE(e.name);
    try {
      e.save(path, nullptr);
      // Without this a save that throws nothing would pass. An exception of another type is not
      // caught here, and gtest reports it as a failure.
      ADD_FAILURE() << "no error";
    } catch (const PictureFileError& error) {
      // rfind from position 0 can match only at the start, so this tests the beginning of the
      // message. What follows the colon is left open.
      EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + path.toStdString() + "\": ", 0), 0u)
          << error.what();
    }
  }
}

TEST(HeightExportTest, NothingIsWrittenForAMapWithoutPixelsOrANormalStrengthThatIsNotFinite) {
  QTemporaryDir folder;
  const QString path = folder.filePath("old.out");
  WriteOldFile(path);
  const std::string noPixels = "There is nothing to export to \"" + path.toStdString() + "\": the picture has no pixels";
  // One side of 0 is enough to be refused, hence 0 x 5 and 4 x 0 beside the empty maps. The cases
  // share one old file, since none of them may change it.
  const struct {
    const char* name;
    std::function<void()> save;
    std::string message;
  } cases[] = {
      {"16-bit, 0 x 0", [&] { SaveHeights16({}, FileFormat::Png16, path, kSettings); }, noPixels},
      {"16-bit, 0 x 5", [&] { SaveHeights16({0, 5, {}}, FileFormat::Raw16, path, kSettings); }, noPixels},
      {"float, 4 x 0", [&] { SaveHeightsFloat({4, 0, {}}, FileFormat::Exr, path, kSettings); }, noPixels},
      {"normal map, 0 x 0",
       [&] { SaveNormalMap({}, NormalConvention::OpenGl, 1, path, kSettings); }, noPixels},
      {"normal map, strength NaN",
       [&] {
         // A map of one pixel, so that the strength is the only thing left to refuse.
         SaveNormalMap({1, 1, {0.0}}, NormalConvention::DirectX, std::numeric_limits<double>::quiet_NaN(), path,
                       kSettings);
       },
       "The normal map strength must be a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.save();
      ADD_FAILURE() << "no error";
    } catch (const PictureFileError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Checked after each case, so a save that touched the file before throwing is caught under its
    // own name.
    EXPECT_EQ(ReadAll(path), "the export saved before");
  }
}

}  // namespace
