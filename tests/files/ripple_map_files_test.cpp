// The ripple map's files, read back by the libraries engines read them with: every sample as rendered.
#include "files/ripple_map_files.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "files/output_plan.h"
#include "heightfield/ripple_map.h"
#include "picture/exr/exr_encoder.h"
#include "picture/png/png_encoder.h"

namespace {

// Renders a small map in memory, saves one from the same settings, and compares the two value by
// value, which works only because the same settings give the same map each time. MapSettings
// supplies both sides, with waves sized, tiling on and 60 drops. QImage reads the PNGs back and
// OpenEXR the EXR, while SettingsText fetches the settings text stored in either. The last test
// writes nothing and checks how a name and a depth choose the file kind.
heightfield::WaveSettings MapSettings() {
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  settings.xTextureSize[0] = settings.xTextureSize[1] = 97;  // odd: rows of no round length
  settings.xTile = true;
  settings.xRain.drops = 60;
  settings.xRain.radius = 11;
  return settings;
}

// The reader is passed in, so one helper serves PNG and EXR. A file without the text gives an
// empty string, which cannot equal the texts the tests expect.
std::string SettingsText(const QString& path, std::optional<std::string> (*read)(QIODevice&)) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return read(file).value_or("");
}

TEST(RippleMapFilesTest, PngsAtEightAndSixteenBitsHoldEveryChannelAsRendered) {
  QTemporaryDir folder;
  const heightfield::WaveSettings settings = MapSettings();
  heightfield::RippleMap<std::uint8_t> bytes;
  heightfield::RippleMap<std::uint16_t> levels;
  // The sample type of the map decides the depth, so each file is compared with a map rendered at
  // its own depth and not with a converted one.
  heightfield::RenderRippleMap(settings, bytes);
  heightfield::RenderRippleMap(settings, levels);
  const QString eight = folder.filePath("map.png"), sixteen = folder.filePath("map16.png");
  SaveRippleMap(settings, RippleMapFile::Png8, eight, "size = \"97\"\n");
  SaveRippleMap(settings, RippleMapFile::Png16, sixteen, "size = \"97\"\n");
  // Unpremultiplied: a pixel whose alpha (its drop's birth) is 0 keeps its colour.
  const QImage read8 = QImage(eight).convertToFormat(QImage::Format_RGBA8888);
  const QImage read16 = QImage(sixteen).convertToFormat(QImage::Format_RGBA64);
  ASSERT_EQ(read8.size(), QSize(97, 97));
  ASSERT_EQ(read16.size(), QSize(97, 97));
  for (int y = 0; y < 97; ++y) {
    const auto* row8 = read8.constScanLine(y);
    const auto* row16 = reinterpret_cast<const std::uint16_t*>(read16.constScanLine(y));
    // Counts samples, four to a pixel, while the map holds its rows end to end: row 2, sample 5 is
    // at 388 * 2 + 5 = 781.
    for (int i = 0; i < 4 * 97; ++i) {
      const std::size_t at = 4 * 97 * static_cast<std::size_t>(y) + static_cast<std::size_t>(i);
      ASSERT_EQ(row8[i], bytes.rgba[at]) << "8-bit, row " << y << ", sample " << i;
      ASSERT_EQ(row16[i], levels.rgba[at]) << "16-bit, row " << y << ", sample " << i;
    }
  }
  EXPECT_EQ(SettingsText(eight, ReadPngSettingsText), "size = \"97\"\n");
  EXPECT_EQ(SettingsText(sixteen, ReadPngSettingsText), "size = \"97\"\n");
}

TEST(RippleMapFilesTest, AnExrHoldsFourFloatChannelsAsRendered) {
  QTemporaryDir folder;
  const heightfield::WaveSettings settings = MapSettings();
  heightfield::RippleMap<float> map;
  heightfield::RenderRippleMap(settings, map);
  const QString path = folder.filePath("map.exr");
  SaveRippleMap(settings, RippleMapFile::Exr, path, "tile = true\n");
  Imf::InputFile input(path.toLocal8Bit().constData());
  std::vector<std::string> names;
  // OpenEXR keeps its channels sorted by name, so the list reads A, B, G, R although the map
  // stores red first.
  for (auto channel = input.header().channels().begin(); channel != input.header().channels().end(); ++channel) {
    names.emplace_back(channel.name());
    EXPECT_EQ(channel.channel().type, Imf::FLOAT);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "R"}));
  // Filled with -1 so that a sample the file did not supply cannot pass for a rendered 0.
  std::vector<float> read(4 * 97 * 97, -1.0f);
  Imf::FrameBuffer frame;
  const char* rgba[] = {"R", "G", "B", "A"};
  // Each channel starts c floats into the buffer and steps 16 bytes a pixel and 1552 a row, so the
  // separate channels land interleaved as R, G, B, A, the order of map.rgba.
  for (std::size_t c = 0; c < 4; ++c)
    frame.insert(rgba[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(read.data() + c), 4 * sizeof(float),
                                     4 * sizeof(float) * 97));
  input.setFrameBuffer(frame);
  // Both ends are included: 0 to 96 is all 97 rows.
  input.readPixels(0, 96);
  // Compared without a tolerance, since 32-bit floats must go through the file unchanged.
  for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], map.rgba[i]) << "sample " << i;
  EXPECT_EQ(SettingsText(path, ReadExrSettingsText), "tile = true\n");
}

TEST(RippleMapFilesTest, TheNameAndDepthChooseTheFileOrAreRefused) {
  EXPECT_EQ(RippleMapFileFor("map.png", std::nullopt), RippleMapFile::Png8);
  EXPECT_EQ(RippleMapFileFor("map.PNG", "8"), RippleMapFile::Png8);
  EXPECT_EQ(RippleMapFileFor("map.png", "16"), RippleMapFile::Png16);
  EXPECT_EQ(RippleMapFileFor("map.exr", std::nullopt), RippleMapFile::Exr);
  EXPECT_EQ(RippleMapFileFor("map.exr", "float"), RippleMapFile::Exr);
  // The refusals cover a depth the extension does not offer, an unsupported extension and a name
  // with none. The first pair spells out its type because the braced ones after it take theirs
  // from it.
  for (const auto& [name, depth] : {std::pair<const char*, std::optional<std::string>>{"map.png", "float"},
                                    {"map.exr", "16"}, {"map.tif", std::nullopt}, {"map", std::nullopt}}) {
    EXPECT_THROW(RippleMapFileFor(name, depth), OutputRequestError) << name;
  }
}

}  // namespace
