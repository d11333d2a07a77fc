// ripplesmith-render's 16-bit, float and normal-map outputs, read back by the formats' own libraries and
// compared with the plain extended evaluation of the same settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "heightfield/gray_picture.h"
#include "heightfield/normal_map.h"
#include "heightfield/render_reference.h"
#include "settings/read_settings.h"
#include "settings/settings_texts.h"
#include "tests/files/file_contents.h"

namespace {

// Runs ripplesmith-render as a separate process in a temporary folder, decodes the files it wrote
// and compares them sample by sample with reference renderings computed inside the test.
// SceneArguments and SceneSettings turn the same key and text pairs into command-line arguments
// and into settings, so both sides describe one scene. A test first calls Render, which returns
// the exit status, and then opens the results through Path. The last two tests check refusals
// instead: the status, the message and, for a fault, the absent file.
class ExportCommandTest : public ::testing::Test {
 protected:
  // Returns the program's exit code, or -1 with a recorded failure when it could not be started or
  // ran past the time limit. In that case err keeps its old value.
  int Render(const QStringList& arguments, QString* err = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the program finds no X display, so a run succeeds only if it needs none.
    // LC_ALL=C fixes the locale, which keeps messages comparable with the English texts below.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // The tests pass bare names such as h.png after -o; they land in the temporary folder because
    // it is the working directory.
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(RIPPLESMITH_RENDER_PATH), arguments);
    if (!process.waitForFinished(100000)) {
      ADD_FAILURE() << "ripplesmith-render did not finish";
      // The second wait lets the killed process end before the QProcess object is destroyed.
      process.kill();
      process.waitForFinished();
      return -1;
    }
    if (err) *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
  }

  std::string Path(const char* name) const { return folder.filePath(QString::fromUtf8(name)).toStdString(); }

  // GoogleTest builds a new fixture for each test, so each one starts with an empty folder, and
  // names such as h.r16 can be used again. The folder is removed with the fixture.
  QTemporaryDir folder;
};

// An odd scene: normalized, two waves, one with polarity, a centre outside, heights beyond the 8-bit range.
const std::vector<std::pair<std::string, std::string>> kScene = {
    {"size", "37"},          {"gain", "1.37"},          {"normalize", "true"},
    {"wave1.center_x", "5"}, {"wave1.wavelength", "7.3"}, {"wave1.amplitude", "0.9"},
    {"wave2.center_x", "$30"}, {"wave2.center_y", "-9"},  {"wave2.wavelength", "11"},
    {"wave2.amplitude", "0.6"}, {"wave2.polarity", "true"},
};

// The same scene on a tile, with rain: dense drops, a seed with the top bit set, a negative amplitude.
const std::vector<std::pair<std::string, std::string>> kRain = {
    {"tile", "true"},         {"rain.drops", "90"},       {"rain.seed", "-123456789"}, {"rain.radius", "11"},
    {"rain.wavelength", "2.5"}, {"rain.amplitude", "-1.2"}, {"rain.variation", "0.6"},
};

// Gives -q and then one --set per pair: {"size", "37"} becomes --set size=37. Callers append their
// output options to the returned list.
QStringList SceneArguments(const std::vector<std::pair<std::string, std::string>>& more = {}) {
  QStringList arguments{QStringLiteral("-q")};
  for (const auto& list : {kScene, more})
    for (const auto& [key, text] : list) arguments << QStringLiteral("--set") << QString::fromStdString(key + "=" + text);
  return arguments;
}

// Takes the pairs through the settings' texts, starting from the start-up ones, so a key that the
// scene leaves out keeps its start-up value. Pairs are applied in the same order as in
// SceneArguments; keep the two in step, or the program and the reference would render different
// scenes.
heightfield::WaveSettings SceneSettings(const std::vector<std::pair<std::string, std::string>>& more = {}) {
  settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  for (const auto& list : {kScene, more})
    for (const auto& [key, text] : list) settings::SetByKey(texts, key, text);
  heightfield::DiscardingLog log;
  heightfield::WaveSettings settings;
  // The wave arrays get their size before ReadSettings fills the settings.
  settings.SizeWaveArrays();
  settings::ReadSettings(settings, settings::TextsSettingsSource(texts, "."), log);
  return settings;
}


TEST_F(ExportCommandTest, SixteenBitLevelsAreTheExactDefinitionInEveryFile) {
  // One run writes all three files, so a difference between them can come only from the writers or
  // the readers, not from separate renderings.
  ASSERT_EQ(Render(SceneArguments() << "--depth" << "16" << "-o" << "h.png" << "-o" << "h.tif" << "-o" << "h.r16"), 0);
  heightfield::HeightMap<std::uint16_t> expected;
  heightfield::DiscardingLog log;
  heightfield::RenderHeights16Reference(SceneSettings(), expected, log, ".");
  ASSERT_EQ(expected.width, 37);

  const QImage png(QString::fromStdString(Path("h.png")));
  // The scan lines are read as 16-bit samples below, which is valid only for this format.
  ASSERT_EQ(png.format(), QImage::Format_Grayscale16);
  const TiffContents tiffFile = ReadWithLibtiff(QString::fromStdString(Path("h.tif")));
  const std::vector<unsigned char>& tiff = tiffFile.bytes;
  EXPECT_EQ(tiffFile.bitsPerSample, 16);
  QFile rawFile(QString::fromStdString(Path("h.r16")));
  ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
  const QByteArray raw = rawFile.readAll();
  // The raw file is samples and nothing else: 37 * 37 * 2 = 2738 bytes, with no header.
  ASSERT_EQ(raw.size(), 37 * 37 * 2);
  ASSERT_EQ(tiff.size(), raw.size());
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 37; ++x) {
      const std::uint16_t level = expected.at(x, y);
      // Index of the sample in the row-by-row data: x = 1, y = 2 gives 75, which is bytes 150 and
      // 151 in the TIFF data and the raw file.
      const auto at = static_cast<std::size_t>(y * 37 + x);
      // The PNG is addressed by scan line because QImage pads lines to four bytes: 37 samples take
      // 74 bytes, but the next line starts after 76.
      ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(png.constScanLine(y))[x], level) << x << "," << y;
      std::uint16_t fromTiff = 0;
      std::memcpy(&fromTiff, tiff.data() + 2 * at, 2);
      ASSERT_EQ(fromTiff, level) << x << "," << y;
      // The raw file has the low byte first: bytes 0x34 0x12 give 0x1234. The casts to unsigned
      // char matter where char is signed, since a byte of 0xFF would otherwise become -1 and spoil
      // the other half.
      const int fromRaw = static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * at)]) |
                          static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * at + 1)]) << 8;
      ASSERT_EQ(fromRaw, level) << x << "," << y;
    }
}

TEST_F(ExportCommandTest, FloatHeightsAreTheExactDefinitionInTiffAndExr) {
  ASSERT_EQ(Render(SceneArguments() << "-o" << "f.exr" << "-o" << "f.tif"), 0);  // .exr implies float
  heightfield::HeightMap<float> expected;
  heightfield::DiscardingLog log;
  heightfield::RenderHeightsFloatReference(SceneSettings(), expected, log, ".");

  const TiffContents tiffFile = ReadWithLibtiff(QString::fromStdString(Path("f.tif")));
  const std::vector<unsigned char>& tiff = tiffFile.bytes;
  EXPECT_EQ(tiffFile.bitsPerSample, 32);
  // 32 bits a sample could also be integers; the sample format tells that they are floats.
  EXPECT_EQ(tiffFile.sampleFormat, SAMPLEFORMAT_IEEEFP);
  ASSERT_EQ(tiff.size(), expected.samples.size() * 4);

  const std::vector<float> fromExr = ReadWithOpenExr(QString::fromStdString(Path("f.exr")));
  ASSERT_EQ(fromExr.size(), expected.samples.size());

  for (std::size_t i = 0; i < expected.samples.size(); ++i) {
    // Floats are compared by their bits, so even 0.0 against -0.0 counts as a difference, and a
    // NaN matches one with the same bits.
    std::uint32_t want = 0, fromTiff = 0, got = 0;
    std::memcpy(&want, &expected.samples[i], 4);
    std::memcpy(&fromTiff, tiff.data() + 4 * i, 4);
    std::memcpy(&got, &fromExr[i], 4);
    ASSERT_EQ(fromTiff, want) << "sample " << i;
    ASSERT_EQ(got, want) << "sample " << i;
  }
}

TEST_F(ExportCommandTest, NormalMapsFollowTheDefinitionInBothConventions) {
  ASSERT_EQ(Render(SceneArguments() << "--normal-map" << "opengl" << "--normal-strength" << "3" << "-o" << "gl.png"), 0);
  ASSERT_EQ(Render(SceneArguments() << "--normal-map" << "directx" << "--normal-strength" << "3" << "-o" << "dx.png"), 0);
  heightfield::HeightMap<double> heights;
  heightfield::DiscardingLog log;
  // The normals are worked out from double heights, the input NormalMapRow takes here, and not
  // from rounded levels.
  heightfield::RenderHeightsDoubleReference(SceneSettings(), heights, log, ".");
  for (const auto& [name, convention] : {std::pair{"gl.png", heightfield::NormalConvention::OpenGl},
                                         std::pair{"dx.png", heightfield::NormalConvention::DirectX}}) {
    SCOPED_TRACE(name);
    // RGB888 gives three bytes a pixel in the order red, green, blue, whatever format the PNG was
    // loaded in, which matches the layout of row.
    const QImage image = QImage(QString::fromStdString(Path(name))).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(37, 37));
    std::vector<std::uint8_t> row(37 * 3);
    for (int y = 0; y < 37; ++y) {
      heightfield::NormalMapRow(heights, y, 3.0, convention, row.data());
      // A channel may be off by one, so 127 passes for 128. The index counts channels: i = 7 is
      // the green of pixel 2, hence i / 3 in the message.
      for (int i = 0; i < 37 * 3; ++i) ASSERT_NEAR(image.constScanLine(y)[i], row[static_cast<std::size_t>(i)], 1) << i / 3 << "," << y;
    }
  }
}

TEST_F(ExportCommandTest, RainIsTheExactDefinitionInEveryKindOfOutput) {
  // Four runs, because a run writes a single depth and a normal map excludes --depth.
  ASSERT_EQ(Render(SceneArguments(kRain) << "-o" << "g.png"), 0);
  ASSERT_EQ(Render(SceneArguments(kRain) << "-o" << "h.r16"), 0);
  ASSERT_EQ(Render(SceneArguments(kRain) << "-o" << "f.exr"), 0);
  // No --normal-strength is given, so the comparison with strength 1.0 below also pins the
  // default.
  ASSERT_EQ(Render(SceneArguments(kRain) << "--normal-map" << "opengl" << "-o" << "n.png"), 0);
  const heightfield::WaveSettings settings = SceneSettings(kRain);
  // Shows that the rain texts reached the settings; without this, two pictures that both lack rain
  // could agree and pass.
  ASSERT_EQ(settings.xRain.drops, 90);
  heightfield::DiscardingLog log;
  heightfield::GrayPicture gray;
  heightfield::RenderReference(settings, gray, log, ".");
  heightfield::HeightMap<std::uint16_t> levels;
  heightfield::RenderHeights16Reference(settings, levels, log, ".");
  heightfield::HeightMap<float> heights;
  heightfield::RenderHeightsFloatReference(settings, heights, log, ".");
  heightfield::HeightMap<double> doubles;
  heightfield::RenderHeightsDoubleReference(settings, doubles, log, ".");

  const QImage png(QString::fromStdString(Path("g.png")));
  ASSERT_EQ(png.size(), QSize(37, 37));
  QFile rawFile(QString::fromStdString(Path("h.r16")));
  ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
  const QByteArray raw = rawFile.readAll();
  ASSERT_EQ(raw.size(), 37 * 37 * 2);
  const std::vector<float> fromExr = ReadWithOpenExr(QString::fromStdString(Path("f.exr")));
  ASSERT_EQ(fromExr.size(), heights.samples.size());
  const QImage normals = QImage(QString::fromStdString(Path("n.png"))).convertToFormat(QImage::Format_RGB888);
  std::vector<std::uint8_t> row(37 * 3);
  for (int y = 0; y < 37; ++y) {
    // A tile's normal map wraps at the edges, as its heights do.
    heightfield::NormalMapRow(doubles, y, 1.0, heightfield::NormalConvention::OpenGl, row.data(),
                              heightfield::NormalEdges::Wrap);
    for (int x = 0; x < 37; ++x) {
      const auto at = static_cast<std::size_t>(y * 37 + x);
      // qGray weighs the channels 11, 16 and 5 out of 32, so a gray pixel keeps its level: 200
      // gives (2200 + 3200 + 1000) / 32 = 200.
      ASSERT_EQ(qGray(png.pixel(x, y)), gray.at(x, y)) << x << "," << y;
      const int fromRaw = static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * at)]) |
                          static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * at + 1)]) << 8;
      ASSERT_EQ(fromRaw, levels.at(x, y)) << x << "," << y;
      std::uint32_t want = 0, got = 0;
      std::memcpy(&want, &heights.samples[at], 4);
      std::memcpy(&got, &fromExr[at], 4);
      ASSERT_EQ(got, want) << x << "," << y;
      // Unlike the test of both conventions, this one allows no difference at all.
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(normals.constScanLine(y)[3 * x + c], row[static_cast<std::size_t>(3 * x + c)]) << x << "," << y;
    }
  }
}

TEST_F(ExportCommandTest, DepthsAndExtensionsThatDoNotPairAreUsageErrors) {
  const struct {
    QStringList arguments;
    const char* says;
  } rows[] = {
      {{"--depth", "16", "-o", "a.jpg"}, "\"a.jpg\" cannot be written at --depth 16"},
      {{"--depth", "float", "-o", "a.png"}, "\"a.png\" cannot be written at --depth float"},
      {{"--depth", "8", "-o", "a.exr"}, "\"a.exr\" cannot be written at --depth 8"},
      {{"-o", "a.exr", "-o", "a.r16"}, "one run writes one depth"},
      {{"--normal-map", "opengl", "-o", "n.tif"}, "\"n.tif\" cannot be written as a normal map"},
      {{"--normal-map", "opengl", "--depth", "16", "-o", "n.png"}, "leave out --depth"},
      {{"--normal-strength", "2", "-o", "n.png"}, "--normal-strength is for --normal-map"},
      {{"--normal-map", "opengl", "--normal-strength", "x", "-o", "n.png"}, "--normal-strength takes a finite number"},
      {{"--depth", "12", "-o", "a.png"}, "--depth takes 8, 16 or float"},
      {{"--normal-map", "vulkan", "-o", "a.png"}, "--normal-map takes opengl or directx"},
  };
  // The checks are EXPECTs, so one failing row does not hide the others. Status 2 marks a usage
  // error, and says is a fragment of the message, not the whole of it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    QString err;
    EXPECT_EQ(Render(row.arguments, &err), 2);
    EXPECT_TRUE(err.contains(QString::fromUtf8(row.says))) << err.toStdString();
    // Reads as an implication: a message with "cannot be written" must also list the extensions
    // that 16 bits can take, the normal map's refusal included. Other messages, such as the one
    // for --depth 12, pass by the second half.
    EXPECT_TRUE(err.contains("--depth 16 writes .png, .tif, .tiff or .r16") || !err.contains("cannot be written"));
  }
}

TEST_F(ExportCommandTest, AFaultWritesNoExport) {
  QString err;
  // A zero wavelength is a well-formed argument that fails during the work, so the status is 1 and
  // not the 2 of a usage error. The message is compared whole, so nothing else may appear on the
  // error stream.
  EXPECT_EQ(Render({"-q", "--set", "wave4.wavelength=0", "--depth", "16", "-o", "h.png"}, &err), 1);
  EXPECT_EQ(err, "ripplesmith-render: Floating point division by zero.\n");
  EXPECT_FALSE(QFile::exists(folder.filePath("h.png")));
}

}  // namespace
