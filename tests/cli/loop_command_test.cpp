// ripplesmith-render with loops: numbered sequences, ranges, flipbooks and animated files, each frame
// compared with RenderFrame and with what the still writers write for it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "files/frame_file_name.h"
#include "files/height_export.h"
#include "files/picture_files.h"
#include "heightfield/render.h"
#include "picture/picture_file.h"
#include "settings/read_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_texts.h"
#include "tests/files/file_contents.h"
#include "tests/picture/animated_read_support.h"

namespace {

// Runs ripplesmith-render on small looping scenes, 8 pixels a side, and compares its sequences,
// flipbooks and animations with frames rendered inside the test. UseLoop comes first: it stores
// one scene both as --set arguments, which Render passes to the program, and as texts, from which
// Settings and Frame build the expected pictures. A later UseLoop replaces the scene but leaves
// the files already written. The remaining tests check the printed log, the exit statuses and
// messages, and that a refused or failed run leaves no file behind.
constexpr int kSize = 8;

// What one run left: its exit code and the two output streams as text. The status stays -1 if the
// program did not finish.
struct Finished {
  int status = -1;
  QString out;
  QString err;
};


class LoopCommandTest : public ::testing::Test {
 protected:
  // The loop's settings as --set arguments and as the texts the program carries inside its files.
  void UseLoop(int frames, std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> sets = {
        {"size", std::to_string(kSize)}, {"tile", "true"},          {"frames", std::to_string(frames)},
        {"wave1.wavelength", "3.7"},     {"wave1.cycles", "1"},     {"wave2.center_x", "5"},
        {"wave2.wavelength", "2.9"},     {"wave2.amplitude", "0.4"}, {"wave2.cycles", "2"}};
    // The extra pairs go last, so they are applied after the common ones on both sides.
    sets.insert(sets.end(), extra.begin(), extra.end());
    // Both forms start afresh, since a test may call this twice; otherwise the --set frames=4 of a
    // first call would still be passed after a second one asked for a single frame.
    texts = settings::SettingsTexts::StartUp();
    setArguments.clear();
    for (const auto& [key, text] : sets) {
      settings::SetByKey(texts, key, text);
      setArguments << QStringLiteral("--set") << QString::fromStdString(key + "=" + text);
    }
  }

  // Built anew from the texts at each call, so it follows the latest UseLoop.
  heightfield::WaveSettings Settings() const {
    heightfield::DiscardingLog log;
    heightfield::WaveSettings settings;
    settings.SizeWaveArrays();
    settings::ReadSettings(settings, settings::TextsSettingsSource(texts, "."), log);
    return settings;
  }

  // Runs the program on the current loop and returns its status and output; a run that cannot
  // start or takes too long records a failure.
  Finished Render(const QStringList& arguments, bool quiet = true) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    // The test's own arguments follow the loop's, so a --set among them comes after the loop's
    // value for the same key, as with size=20000 in the usage errors.
    process.start(QStringLiteral(RIPPLESMITH_RENDER_PATH), (quiet ? QStringList{"-q"} : QStringList{}) + setArguments + arguments);
    Finished run;
    if (!process.waitForFinished(100000)) {
      ADD_FAILURE() << "ripplesmith-render did not finish";
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // A file that cannot be opened reads as empty, and two missing files would compare equal, so the
  // tests that use this also check the names from Files.
  QByteArray Bytes(const QString& name) const {
    QFile file(folder.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Hidden files count too, so a temporary file left under a dotted name would show up. QDir sorts
  // by name unless told otherwise, which the expected lists rely on.
  QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

  template <class Target>
  Target Frame(int frame) const {
    // The type of the target picks the kind of rendering: GrayPicture for 8-bit levels, HeightMap
    // of 16-bit integers for the deep ones.
    Target target;
    heightfield::DiscardingLog log;
    heightfield::RenderFrame(Settings(), frame, target, log, ".");
    return target;
  }

  QTemporaryDir folder;
  // The still writers' files go to a folder of their own, so that Files lists what the program
  // wrote and nothing else.
  QTemporaryDir expected;
  settings::SettingsTexts texts;
  QStringList setArguments;
};

// A loop's files are compressed for speed, a still's for size: they hold the same.
TEST_F(LoopCommandTest, SequencesOfEveryKindWriteTheRangeEachFileHoldingWhatTheStillWriterWritesForItsFrame) {
  UseLoop(4);
  const struct {
    QStringList arguments;
    const char* pattern;
    // Empty for the plain 8-bit picture, which SavePicture writes; the other kinds go through
    // ExportHeights.
    std::optional<FileFormat> kind;
  } rows[] = {
      {{}, "g_####.png", std::nullopt},
      {{"--depth", "16"}, "l_####.tif", FileFormat::Tiff16},
      {{"--depth", "float"}, "f_####.exr", FileFormat::Exr},
      {{"--normal-map", "opengl", "--normal-strength", "2"}, "n_####.png", FileFormat::NormalMapOpenGl},
  };
  // The still writers are given the same settings text that describes the program's loop.
  const std::string settingsText = settings::WriteSettingsFile(texts);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    const QString pattern = QString::fromUtf8(row.pattern);
    const Finished run = Render(row.arguments + QStringList{"--range", "1-2", "-o", pattern});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const QString name = FrameFileName(pattern, frame);
      // The range includes both ends: of frames 0 to 3, 1-2 must leave g_0001.png and g_0002.png,
      // and no file for 0 or 3.
      ASSERT_EQ(Files().contains(name), frame == 1 || frame == 2);
      if (frame != 1 && frame != 2) continue;
      const QString still = expected.filePath(name);
      if (row.kind) {
        ExportHeights heights;
        heightfield::DiscardingLog log;
        heights.Render(Settings(), DepthOf(*row.kind), log, ".", nullptr, frame);
        // The strength 2.0 repeats the --normal-strength 2 of the normal-map row.
        heights.Save(*row.kind, 2.0, still, settingsText);
      } else {
        SavePicture(Frame<heightfield::GrayPicture>(frame), still, settingsText);
      }
      ExpectSameContents(folder.filePath(name), still);
    }
    // Empties the folder so that the next row starts with no files.
    for (const QString& name : Files()) QFile::remove(folder.filePath(name));
  }
}

TEST_F(LoopCommandTest, FrameZeroOfALoopIsTheStillPictureAndOneFrameTakesNamesAsWritten) {
  UseLoop(4);
  ASSERT_EQ(Render({"-o", "loop_##.bmp"}).status, 0);
  UseLoop(1);
  // With a single frame there is nothing to number, so still_##.png keeps its # signs in the name,
  // while the four-frame run above turned ## into 00 to 03.
  ASSERT_EQ(Render({"-o", "still.bmp", "-o", "still_##.png", "-o", "still.png"}).status, 0);
  EXPECT_EQ(Files(), QStringList({"loop_00.bmp", "loop_01.bmp", "loop_02.bmp", "loop_03.bmp", "still.bmp", "still.png",
                                  "still_##.png"}));
  EXPECT_EQ(Bytes("loop_00.bmp"), Bytes("still.bmp"));  // a BMP carries no settings, so no frame count
  // The wave must have moved by frame 1; four copies of the still would pass the comparison before
  // this one.
  EXPECT_NE(Bytes("loop_01.bmp"), Bytes("still.bmp"));
  EXPECT_EQ(Bytes("still_##.png"), Bytes("still.png"));
}

TEST_F(LoopCommandTest, FlipbooksHoldEachFrameInItsCellAt8And16Bits) {
  UseLoop(5);
  ASSERT_EQ(Render({"--flipbook", "-o", "book.png"}).status, 0);
  ASSERT_EQ(Render({"--flipbook", "--depth", "16", "-o", "book16.png"}).status, 0);
  const QImage gray(folder.filePath("book.png")), levels(folder.filePath("book16.png"));
  // Five frames are laid out in three columns and two rows, so the sheet is 24 x 16 pixels and one
  // cell is left over.
  ASSERT_EQ(gray.size(), QSize(3 * kSize, 2 * kSize));
  ASSERT_EQ(levels.size(), QSize(3 * kSize, 2 * kSize));
  ASSERT_EQ(levels.format(), QImage::Format_Grayscale16);
  for (int cell = 0; cell < 6; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const bool used = cell < 5;
    // The sixth cell holds no frame and must be filled with a middle level: 127 at 8 bits, 32768
    // at 16.
    const auto picture = used ? Frame<heightfield::GrayPicture>(cell) : heightfield::GrayPicture(kSize, kSize, 127);
    const auto map = used ? Frame<heightfield::HeightMap<std::uint16_t>>(cell)
                          : heightfield::HeightMap<std::uint16_t>{kSize, kSize, heightfield::PictureSamples<std::uint16_t>(kSize * kSize, 32768)};
    // Cells fill row by row: cell 4 is column 1 of row 1, so its corner is at 8, 8.
    const int left = (cell % 3) * kSize, top = (cell / 3) * kSize;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        ASSERT_EQ(gray.pixelColor(left + x, top + y).red(), picture.at(x, y)) << x << "," << y;
        ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(levels.constScanLine(top + y))[left + x], map.at(x, y)) << x << "," << y;
      }
  }
}

TEST_F(LoopCommandTest, AnimatedPngAndGifHoldEveryFrameAtTheRateAsked) {
  UseLoop(3);
  // 12.5 frames a second is 0.08 s a frame, which a GIF can hold exactly because it counts delays
  // in hundredths of a second: 8.
  ASSERT_EQ(Render({"--fps", "12.5", "-o", "a.png", "-o", "a.gif"}).status, 0);
  EXPECT_EQ(Files(), QStringList({"a.gif", "a.png"}));
  const std::vector<QByteArray> stills = animated_read::ApngFramesAsStills(Bytes("a.png"));
  const QByteArray gifBytes = Bytes("a.gif");
  const animated_read::SlurpedGif gif(gifBytes);
  ASSERT_EQ(stills.size(), 3u);
  ASSERT_TRUE(gif.get());
  ASSERT_EQ(gif->ImageCount, 3);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto picture = Frame<heightfield::GrayPicture>(frame);
    const QImage png = QImage::fromData(stills[static_cast<std::size_t>(frame)], "png");
    ASSERT_EQ(png.format(), QImage::Format_Grayscale8);
    // Compared row by row, since a QImage line may be padded while the picture's rows follow one
    // another directly.
    for (int y = 0; y < kSize; ++y)
      ASSERT_EQ(std::memcmp(png.constScanLine(y), picture.data() + y * kSize, kSize), 0) << "row " << y;
    // RasterBits holds palette indexes, so this asks that a pixel's index be the same number as
    // its gray level.
    EXPECT_EQ(std::memcmp(gif->SavedImages[frame].RasterBits, picture.data(), picture.size()), 0);
    GraphicsControlBlock control{};
    // Fails if the frame has no graphics control block, where its delay is kept.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), frame, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 8);
  }
}

TEST_F(LoopCommandTest, TheLogBlockAndThePeakLineArePrintedOnce) {
  UseLoop(3);
  // The same two outputs are refused once --flipbook is added, because a sheet is one file and has
  // no frames to number.
  const Finished run = Render({"-o", "s_#.png", "-o", "a.gif", "--flipbook"}, false);
  ASSERT_EQ(run.status, 2) << "a flipbook takes no #";
  const Finished loop = Render({"-o", "s_#.png", "-o", "a.gif"}, false);
  ASSERT_EQ(loop.status, 0) << loop.err.toStdString();
  // Three frames and two outputs still give one settings block and one peak line, not one per
  // frame or per file.
  EXPECT_EQ(loop.out.count(QStringLiteral("<<< Settings >>>")), 1);
  EXPECT_EQ(loop.out.count(QStringLiteral("Peak  : ")), 1);
  // The output ends with a line break, so the last section is empty and section -2 is the last
  // printed line: "a\nb\n" gives "b".
  EXPECT_TRUE(loop.out.section('\n', -2, -2).startsWith(QStringLiteral("Peak  : "))) << loop.out.toStdString();
}

TEST_F(LoopCommandTest, AFaultNamesItsFrameAndWritesNothing) {
  UseLoop(5, {{"wave4.wavelength", "0"}});
  const Finished run = Render({"-o", "s_#.png", "-o", "a.gif"});
  EXPECT_EQ(run.status, 1);
  // The zero wavelength holds for the whole loop, and the message names the first frame, 0. The
  // single-picture message has no such ending.
  EXPECT_EQ(run.err, "ripplesmith-render: Floating point division by zero. (frame 0)\n");
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(LoopCommandTest, LoopsThatCannotBeWrittenAsAskedAreUsageErrors) {
  // Several rows depend on these four frames: their numbers stop at 3, so 2-4 is out of range, and
  // a flipbook of them is 2 x 2 cells, so size 20000 makes 40000 pixels a side, above the 32768
  // allowed.
  UseLoop(4);
  const struct {
    QStringList arguments;
    const char* says;
  } rows[] = {
      {{"-o", "ripple.tif"}, "write \"ripple_####.tif\" for a numbered sequence, or add --flipbook"},
      {{"--depth", "float", "-o", "ripple.exr"}, "write \"ripple_####.exr\" for a numbered sequence"},
      {{"-o", "out.d/ripple"}, "write \"out.d/ripple_####\" for a numbered sequence"},  // a folder's dot
      {{"-o", "s_#.png", "--range", "2-4"}, "Frames 2 to 4 are not in the loop: its 4 frames are 0 to 3"},
      {{"-o", "s_#.png", "--range", "3-2"}, "--range takes two frame numbers A-B with A no larger than B"},
      {{"-o", "s_#.png", "--range", "1"}, "--range takes two frame numbers"},
      {{"-o", "s_#.png", "-o", "a.gif", "--range", "0-1"}, "--range is for numbered sequences: \"a.gif\" has no run of #"},
      {{"-o", "a.gif", "--fps", "0"}, "--fps takes a positive number"},
      {{"-o", "a.gif", "--fps", "inf"}, "--fps takes a positive number"},
      {{"-o", "a.gif", "--fps", "-30"}, "--fps takes a positive number"},
      {{"-o", "a.png", "--fps", "70000"}, "An animated PNG shows a frame for 1/65535 to 65535 seconds; 70000 frames"},
      {{"--flipbook", "--set", "size=20000", "-o", "book.png"},
       "would be 40000 x 40000 pixels; a flipbook is at most 32768 pixels a side"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.join(' ').toStdString());
    const Finished run = Render(row.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.says))) << run.err.toStdString();
    // Checked after every row, so a refusal must come before the first file is created, or leave
    // nothing behind.
    EXPECT_TRUE(Files().isEmpty());
  }
  UseLoop(1);
  EXPECT_EQ(Render({"-o", "s_#.png", "--range", "0-1"}).status, 2) << "one frame: frame 0 only";

  // The help is looked for on standard output, and the fragments cover the loop options as well as
  // the example commands.
  const Finished help = Render({"--help"});
  for (const char* shown : {"--range <A-B>", "--flipbook", "--fps <F>", "-o pond_####.png", "--range 16-31",
                            "--flipbook -o pond-sheet.png", "--fps 24 -o pond.gif"})
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(shown))) << shown;
}

}  // namespace
