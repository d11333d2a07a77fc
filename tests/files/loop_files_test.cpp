// A loop's files as WriteLoop writes them, checked against RenderFrame and the still writers: the same
// samples in every frame, sequence file, flipbook cell and animated frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "files/frame_file_name.h"
#include "files/loop_files.h"
#include "files/picture_files.h"
#include "heightfield/flipbook_layout.h"
#include "heightfield/normal_map.h"
#include "heightfield/render.h"
#include "settings/read_settings.h"
#include "settings/settings_texts.h"
#include "tests/files/file_contents.h"
#include "tests/picture/animated_read_support.h"
#include "work/step_progress.h"

namespace {

using animated_read::ApngFramesAsStills;
using animated_read::SlurpedGif;

// Writes small loops with WriteLoop and compares what comes back with frames rendered one at a
// time; other tests check names, flipbook layout, progress, cancelling, memory and refusals.
// LoopSettings builds the wave settings from texts, Frame renders a single frame into the sample
// type a test asks for, and Bytes reads a file back whole. Two observers are handed to WriteLoop:
// Watcher notes labels and the bar's position, and CancelAfterFrames asks to stop after a number
// of frames. Files are written only in temporary folders that belong to one test or one case.
constexpr int kSize = 8;
// The settings text given to WriteLoop and the still writers alike. The frames are not rendered
// from it: LoopSettings does that, so loops of 2, 3 or 36 frames carry this text too.
constexpr const char* kText = "frames = 5\n";

// Two waves travelling a different number of wavelengths a loop, on a tile, so every frame differs.
heightfield::WaveSettings LoopSettings(int frames, const std::string& wavelength = "3.7") {
  // Begins with the start-up texts and replaces only the keys below. The wavelength stays a text
  // so that a test can pass "0" and make the render fail.
  settings::SettingsTexts texts = settings::SettingsTexts::StartUp();
  for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
           {"size", std::to_string(kSize)}, {"tile", "true"}, {"frames", std::to_string(frames)},
           {"wave1.wavelength", wavelength}, {"wave1.cycles", "1"}, {"wave2.center_x", "5"},
           {"wave2.wavelength", "2.9"}, {"wave2.amplitude", "0.4"}, {"wave2.cycles", "2"}})
    settings::SetByKey(texts, key, text);
  // What reading the settings logs ends here, so a test that counts the lines of its own log sees
  // only those of WriteLoop.
  heightfield::BufferedLog log;
  heightfield::WaveSettings settings;
  settings.SizeWaveArrays();
  settings::ReadSettings(settings, settings::TextsSettingsSource(texts, "."), log);
  return settings;
}

// A file that cannot be opened gives an empty array, so a missing file fails when it is compared
// with contents that are not empty.
QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The target type picks the samples: 8-bit gray, 16-bit levels or heights as doubles. The target
// starts default-constructed, so RenderFrame has to give it its size, and its log is dropped.
template <class Target>
Target Frame(const heightfield::WaveSettings& settings, int frame) {
  Target target;
  heightfield::BufferedLog log;
  heightfield::RenderFrame(settings, frame, target, log, ".");
  return target;
}

TEST(FrameFileNameTest, TheLastRunOfTheFileNameIsTheZeroPaddedFrameNumber) {
  const struct {
    const char* pattern;
    int frame;
    const char* name;
  } rows[] = {
      {"ripple_####.png", 7, "ripple_0007.png"},
      {"ripple_##.png", 123, "ripple_123.png"},  // wider than the run: whole
      {"#", 0, "0"},
      {"a##b###.tif", 5, "a##b005.tif"},
      {"take#2/frame_##.exr", 3, "take#2/frame_03.exr"},
      {"take#2/frame.exr", 3, "take#2/frame.exr"},  // a folder's # is no frame number
      {"plain.png", 9, "plain.png"},
  };
  // The number is padded to the length of the run and never cut: 7 in four places gives 0007,
  // while 123 in two places stays 123. With two runs only the last is replaced, so a##b###.tif
  // keeps its first ##.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(FrameFileName(QString::fromUtf8(row.pattern), row.frame), QString::fromUtf8(row.name));
    // The expected answer comes from the table itself: digits in place of a run make the name
    // differ from the pattern, while plain.png and take#2/frame.exr come back unchanged and must
    // report no run.
    EXPECT_EQ(HasFrameNumberRun(QString::fromUtf8(row.pattern)), QString::fromUtf8(row.pattern) != QString::fromUtf8(row.name) || row.frame == 0);
  }
}

// The window's Render animation and the command line's message name a sequence by this one rule.
TEST(FrameFileNameTest, ANameWithoutARunGetsOneBeforeTheExtensionOfTheFileName) {
  const struct {
    const char* name;
    const char* pattern;
  } rows[] = {
      {"ripple.tif", "ripple_####.tif"},
      {"ripple", "ripple_####"},
      {"out.d/ripple", "out.d/ripple_####"},  // a folder's dot is no extension
      {"out.d/ripple.png", "out.d/ripple_####.png"},
      {"ripple.tar.gz", "ripple.tar_####.gz"},
      {"ripple_##.png", "ripple_##.png"},  // a run already there
      {"take#2/frame.exr", "take#2/frame_####.exr"},
  };
  // The run goes before the last dot of the file name, so ripple.tar.gz becomes
  // ripple.tar_####.gz. A name that has a run already must come back unchanged, not with a second
  // one.
  for (const auto& row : rows) EXPECT_EQ(SequencePattern(QString::fromUtf8(row.name)), QString::fromUtf8(row.pattern));
}

TEST(FlipbookLayoutTest, ColumnsAreTheRoundedUpSquareRootAndRowsAsManyAsNeeded) {
  // For 10 frames the root 3.16 rounds up to 4 columns, and 10 / 4 rounds up to 3 rows. For
  // 1000001 frames there are 1001 columns; 999 rows would hold only 999999 cells, hence 1000.
  const struct {
    int frames, columns, rows;
  } rows[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {9, 3, 3}, {10, 4, 3}, {1000000, 1000, 1000}, {1000001, 1001, 1000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.frames);
    // The cell is 7 wide and 3 high, so width and height swapped by mistake would not pass.
    const heightfield::FlipbookLayout layout = heightfield::LayOutFlipbook(row.frames, 7, 3);
    EXPECT_EQ(layout.columns, row.columns);
    EXPECT_EQ(layout.rows, row.rows);
    EXPECT_EQ(layout.width, std::int64_t{7} * row.columns);
    EXPECT_EQ(layout.height, std::int64_t{3} * row.rows);
  }
  // Frames count from 0 and fill the cells row by row: with three columns, frame 4 has column 4 %
  // 3 = 1 and row 4 / 3 = 1.
  EXPECT_EQ(heightfield::LayOutFlipbook(5, 8, 8).ColumnOf(4), 1);
  EXPECT_EQ(heightfield::LayOutFlipbook(5, 8, 8).RowOf(4), 1);
}

// An empty kind means the plain 8-bit picture, whose format follows from the file name; a set kind
// means an export, with the sample depth that DepthOf gives for it.
struct OutputCase {
  const char* pattern;
  std::optional<FileFormat> kind;
};

// Two cases share the pattern s_###.png and differ only in kind. Each case gets folders of its
// own, so their files do not meet.
const OutputCase kOutputs[] = {
    {"s_###.png", std::nullopt},
    {"s_###.tif", FileFormat::Tiff16},
    {"s_###.exr", FileFormat::Exr},
    {"s_###.png", FileFormat::NormalMapDirectX},
};

// A loop's files are compressed for speed, a still's for size: they hold the same.
TEST(LoopFilesTest, ASequenceWritesTheRangeOnlyEachFileHoldingWhatTheStillWriterWritesForThatFrame) {
  const heightfield::WaveSettings settings = LoopSettings(4);
  for (const OutputCase& output : kOutputs) {
    SCOPED_TRACE(output.pattern + std::string(output.kind ? " export" : " 8-bit"));
    QTemporaryDir folder, expected;
    const QString pattern = folder.filePath(QString::fromUtf8(output.pattern));
    LoopOptions options;
    // Frames 1 and 2 of 0 to 3: the range leaves out a frame at each end, and the files must keep
    // the loop's own numbers, s_001 and s_002, instead of counting from 0.
    options.firstFrame = 1;
    options.lastFrame = 2;
    options.normalStrength = 2.5;
    heightfield::BufferedLog log;
    WriteLoop(settings, kText, {{pattern, output.kind, LoopForm::Sequence}}, options, log, ".");
    // The whole folder is listed, so a frame outside the range or a leftover file fails here as
    // well as a missing one.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList({FrameFileName(QString::fromUtf8(output.pattern), 1), FrameFileName(QString::fromUtf8(output.pattern), 2)}));
    // The stills get the same names in a second folder, so they cannot overwrite the sequence they
    // are compared with.
    for (int frame = 1; frame <= 2; ++frame) {
      const QString still = expected.filePath(FrameFileName(QString::fromUtf8(output.pattern), frame));
      if (output.kind) {
        ExportHeights heights;
        // The export path renders the frame at the depth of its format, and Save gets the same
        // strength, 2.5, as options.normalStrength; a different strength would change the normal
        // map.
        heights.Render(settings, DepthOf(*output.kind), log, ".", nullptr, frame);
        heights.Save(*output.kind, 2.5, still, kText);
      } else {
        SavePicture(Frame<heightfield::GrayPicture>(settings, frame), still, kText);
      }
      SCOPED_TRACE("frame " + std::to_string(frame));
      ExpectSameContents(FrameFileName(pattern, frame), still);
    }
  }
}

TEST(LoopFilesTest, AFlipbookHoldsEveryFrameInItsCellAndTheUnusedCellIsFlat) {
  // Five frames make three columns and two rows, which leaves the sixth cell unused.
  const heightfield::WaveSettings settings = LoopSettings(5);
  QTemporaryDir folder;
  const QString gray = folder.filePath("gray.png"), levels = folder.filePath("levels.png"),
                normals = folder.filePath("normals.png");
  heightfield::BufferedLog log;
  LoopOptions options;
  options.normalStrength = 3;
  WriteLoop(settings, kText, {{gray, std::nullopt, LoopForm::Flipbook}}, options, log, ".");
  WriteLoop(settings, kText, {{levels, FileFormat::Png16, LoopForm::Flipbook}}, options, log, ".");
  WriteLoop(settings, kText, {{normals, FileFormat::NormalMapOpenGl, LoopForm::Flipbook}}, options, log, ".");
  const QImage grayImage(gray), levelImage(levels);
  // Brought to three bytes a pixel whatever format the reader chose, because the loop below finds
  // a channel at (left + x) * 3 + c.
  const QImage normalImage = QImage(normals).convertToFormat(QImage::Format_RGB888);
  // The formats are asserted before the raw rows are read: the cast to 16-bit samples below makes
  // sense only for Grayscale16.
  ASSERT_EQ(grayImage.format(), QImage::Format_Grayscale8);
  ASSERT_EQ(levelImage.format(), QImage::Format_Grayscale16);
  for (const QImage* image : {&grayImage, &levelImage, &normalImage}) ASSERT_EQ(image->size(), QSize(3 * kSize, 2 * kSize));

  for (int cell = 0; cell < 6; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    // Cell 4, for example, has column 1 and row 1, so its top left sample is at 8, 8.
    const int left = (cell % 3) * kSize, top = (cell / 3) * kSize;
    std::vector<std::uint8_t> normalRow(kSize * 3);
    // These starting values stand for the unused cell: gray 127, level 32768 and height 0, from
    // which the normals of a flat surface are computed. The five real cells replace them with
    // their frame.
    heightfield::GrayPicture picture(kSize, kSize, 127);
    heightfield::HeightMap<std::uint16_t> map{kSize, kSize, heightfield::PictureSamples<std::uint16_t>(kSize * kSize, 32768)};
    heightfield::HeightMap<double> heights{kSize, kSize, heightfield::PictureSamples<double>(kSize * kSize, 0.0)};
    if (cell < 5) {
      picture = Frame<heightfield::GrayPicture>(settings, cell);
      map = Frame<heightfield::HeightMap<std::uint16_t>>(settings, cell);
      heights = Frame<heightfield::HeightMap<double>>(settings, cell);
    }
    for (int y = 0; y < kSize; ++y) {
      // The heights hold one frame alone and wrap, so the normals on a cell's edge must come from
      // the opposite side of the same frame and not from the neighbouring cell. The strength
      // matches options.normalStrength.
      heightfield::NormalMapRow(heights, y, 3.0, heightfield::NormalConvention::OpenGl, normalRow.data(),
                                heightfield::NormalEdges::Wrap);
      for (int x = 0; x < kSize; ++x) {
        ASSERT_EQ(grayImage.constScanLine(top + y)[left + x], picture.at(x, y)) << x << "," << y;
        ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(levelImage.constScanLine(top + y))[left + x], map.at(x, y)) << x << "," << y;
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(normalImage.constScanLine(top + y)[(left + x) * 3 + c], normalRow[static_cast<std::size_t>(x * 3 + c)])
              << x << "," << y << " channel " << c;
      }
    }
  }
}

TEST(LoopFilesTest, AnimatedFilesHoldEveryFrameExactly) {
  const heightfield::WaveSettings settings = LoopSettings(4);
  QTemporaryDir folder;
  const QString png = folder.filePath("a.png"), png16 = folder.filePath("b.png"), gif = folder.filePath("a.gif");
  heightfield::BufferedLog log;
  // The PNG and the GIF come from one call, so both are fed from the same run over the loop.
  WriteLoop(settings, kText, {{png, std::nullopt, LoopForm::Animated}, {gif, std::nullopt, LoopForm::Animated}}, {}, log, ".");
  WriteLoop(settings, kText, {{png16, FileFormat::Png16, LoopForm::Animated}}, {}, log, ".");

  const std::vector<QByteArray> grayFrames = ApngFramesAsStills(Bytes(png));
  const std::vector<QByteArray> levelFrames = ApngFramesAsStills(Bytes(png16));
  const QByteArray gifBytes = Bytes(gif);
  const SlurpedGif gifFrames(gifBytes);
  // The counts are asserted first because the loop below indexes all three lists by frame.
  ASSERT_EQ(grayFrames.size(), 4u);
  ASSERT_EQ(levelFrames.size(), 4u);
  ASSERT_TRUE(gifFrames.get());
  ASSERT_EQ(gifFrames->ImageCount, 4);
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto picture = Frame<heightfield::GrayPicture>(settings, frame);
    const auto map = Frame<heightfield::HeightMap<std::uint16_t>>(settings, frame);
    const QImage gray = QImage::fromData(grayFrames[static_cast<std::size_t>(frame)], "png");
    const QImage levels = QImage::fromData(levelFrames[static_cast<std::size_t>(frame)], "png");
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(levels.format(), QImage::Format_Grayscale16);
    // A GIF raster holds palette indices, so this comparison passes only if the index of each
    // pixel equals its gray level.
    EXPECT_EQ(std::memcmp(gifFrames->SavedImages[frame].RasterBits, picture.data(), picture.size()), 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        ASSERT_EQ(gray.constScanLine(y)[x], picture.at(x, y)) << x << "," << y;
        ASSERT_EQ(reinterpret_cast<const std::uint16_t*>(levels.constScanLine(y))[x], map.at(x, y)) << x << "," << y;
      }
  }
}

TEST(LoopFilesTest, ThePeakIsLoggedOnceAndAFaultNamesItsFrameAndWritesNothing) {
  QTemporaryDir folder;
  heightfield::BufferedLog log;
  // Three outputs of three forms share one call, and still a single peak line may appear: it
  // belongs to the loop, not to a file or a frame.
  WriteLoop(LoopSettings(3), kText,
            {{folder.filePath("s_#.png"), std::nullopt, LoopForm::Sequence},
             {folder.filePath("book.bmp"), std::nullopt, LoopForm::Flipbook},
             {folder.filePath("a.gif"), std::nullopt, LoopForm::Animated}},
            {}, log, ".");
  ASSERT_EQ(log.lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this asks whether the line
  // begins with the text.
  EXPECT_EQ(log.lines[0].rfind("Peak  : ", 0), 0u);

  QTemporaryDir empty;
  try {
    // A wavelength of 0 makes the first frame fail, while both outputs are already asked for.
    WriteLoop(LoopSettings(3, "0"), kText,
              {{empty.filePath("s_#.png"), std::nullopt, LoopForm::Sequence},
               {empty.filePath("book.png"), std::nullopt, LoopForm::Flipbook}},
              {}, log, ".");
    FAIL() << "no fault";
  } catch (const LoopFrameError& fault) {
    EXPECT_EQ(fault.frame(), 0);
    EXPECT_STREQ(fault.what(), "Floating point division by zero. (frame 0)");
  }
  // Hidden files are listed too, so a temporary file left under a dot name would also be found.
  EXPECT_TRUE(QDir(empty.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The steps a person watching sees, and the one bar's position out of StepProgress::kTotal.
struct Watcher : work::ProgressObserver {
  // The lock guards last, so reports may come from more than one thread. The bar may stand still
  // between two reports but must not go back. The members are mutable because the observer's
  // methods are const.
  void Progress(std::int64_t done, std::int64_t total) const override {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(total, work::StepProgress::kTotal);
    EXPECT_GE(done, last);
    last = done;
  }
  // The label is copied, since the view may not outlive the call.
  void StepStarted(std::string_view label) const override { labels.emplace_back(label); }
  mutable std::mutex mutex;
  mutable std::int64_t last = 0;
  mutable std::vector<std::string> labels;
};

TEST(LoopFilesTest, ProgressCountsTheFramesOfEachFormOnOneForwardBar) {
  QTemporaryDir folder;
  heightfield::BufferedLog log;
  const Watcher sequence;
  LoopOptions range;
  // Only the first frame is set; the last keeps its default, which here takes the range to the
  // loop's end, frame 2.
  range.firstFrame = 1;
  WriteLoop(LoopSettings(3), kText, {{folder.filePath("s_#.png"), std::nullopt, LoopForm::Sequence}}, range, log, ".", &sequence);
  // The labels count within the range while the file names carry the loop's number: the first step
  // is "Frame 1 of 2" and writes s_1.png, because frame 0 is left out.
  EXPECT_EQ(sequence.labels, (std::vector<std::string>{"Frame 1 of 2", "Writing " + folder.filePath("s_1.png").toStdString(),
                                                       "Frame 2 of 2", "Writing " + folder.filePath("s_2.png").toStdString()}));
  EXPECT_EQ(sequence.last, work::StepProgress::kTotal);

  const Watcher animated;
  const std::string gif = "Writing " + folder.filePath("a.gif").toStdString();
  WriteLoop(LoopSettings(2), kText, {{folder.filePath("a.gif"), std::nullopt, LoopForm::Animated}}, {}, log, ".", &animated);
  // An animation is one file, yet a writing step follows each frame, so the same label comes
  // twice.
  EXPECT_EQ(animated.labels, (std::vector<std::string>{"Frame 1 of 2", gif, "Frame 2 of 2", gif}));
  EXPECT_EQ(animated.last, work::StepProgress::kTotal);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer holds freed memory back for a while before it reuses it, and that memory stays resident.
constexpr std::int64_t kFlatMargin = std::int64_t{64} << 20;
#else
// 16,777,216 bytes. The long loop may grow by one margin between its second frame and its last
// step, and by less than two from before the call.
constexpr std::int64_t kFlatMargin = std::int64_t{16} << 20;
#endif

// This process's resident memory, in bytes.
std::int64_t ResidentBytes() {
  // The first two numbers are the total and the resident size, counted in pages; the total is read
  // only to get to the second. If the file cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// Stops the test program when its memory passes `limit`: for a test whose failure would otherwise be to
// take all the machine's memory before it could report anything.
class MemoryGuard {
 public:
  // The limit is copied into the thread's function, which looks at the memory about every 5 ms
  // until it is asked to stop.
  explicit MemoryGuard(std::int64_t limit)
      : watch_([limit](std::stop_token stop) {
          while (!stop.stop_requested()) {
            if (ResidentBytes() > limit) {
              std::fprintf(stderr, "The memory grew past %lld bytes: stopped.\n", static_cast<long long>(limit));
              // Aborting ends the whole process from this thread; an exception thrown here could
              // not reach the test.
              std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}

 private:
  // Its destructor asks the thread to stop and waits for it, so the watch ends with the guard's
  // scope.
  std::jthread watch_;
};

// Asks to cancel once `frames` frames have begun, noting the labels, the bar and the memory until then.
struct CancelAfterFrames : work::ProgressObserver {
  explicit CancelAfterFrames(int frames) : frames(frames) {}
  void Progress(std::int64_t, std::int64_t) const override { ++reports; }
  void StepStarted(std::string_view label) const override {
    // Only the labels of frames count; the "Writing" steps between them do not bring the cancel
    // nearer.
    if (label.starts_with("Frame ")) {
      ++begun;
      lastFrame = label;
      // The baseline is taken at the second frame, when what the first one needed has been
      // allocated, so growth after it points to memory kept for each frame.
      if (begun == 2) secondFrameMemory = ResidentBytes();
    }
    lastMemory = ResidentBytes();
  }
  // Stays true once reached. With 300, the request is made as soon as the label of the three
  // hundredth frame has been noted.
  bool CancelRequested() const override { return begun >= frames; }
  int frames;
  mutable std::atomic<int> reports = 0;
  mutable int begun = 0;
  mutable std::string lastFrame;
  mutable std::int64_t secondFrameMemory = 0, lastMemory = 0;
};

TEST(LoopFilesTest, ALoopThatCannotFitIsRefusedBeforeAnyRender) {
  // Frames of 4096 a side: at their best ratios a PNG or TIFF frame still takes 16 kB, a GIF frame 4 kB,
  // terabytes for the loop on any disk.
  heightfield::WaveSettings settings = LoopSettings(std::numeric_limits<std::int32_t>::max());
  // With 2147483647 frames, even 4 kB a frame comes to about 8.8 TB.
  settings.xTextureSize[0] = settings.xTextureSize[1] = 4096;
  QTemporaryDir folder;
  for (const char* file : {"long.png", "long.gif", "long_#.png", "long_#.tif"}) {
    const QString name = folder.filePath(QString::fromLatin1(file));
    const LoopForm form = name.contains('#') ? LoopForm::Sequence : LoopForm::Animated;
    // Should the refusal not come, this cancels at the first frame, and the exception, which is
    // not a PictureFileError, fails the test instead of letting it render on.
    const CancelAfterFrames watcher(1);
    heightfield::BufferedLog log;
    try {
      WriteLoop(settings, kText, {{name, std::nullopt, form}}, {}, log, ".", &watcher);
      ADD_FAILURE() << file << " was written";
    } catch (const PictureFileError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("The loop's 2147483647 frames need at least ")) << error.what();
    }
    EXPECT_EQ(watcher.begun, 0) << file;
    // No peak line either: the refusal must come before anything is rendered or logged.
    EXPECT_TRUE(log.lines.empty()) << file;
  }
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(LoopFilesTest, ALongLoopStartsAtOnceShowsItsFramesInFlatMemoryAndStopsOnCancel) {
  // As long as a loop may be and still fit on a nearly full disk (some 70 bytes a frame at the least); a
  // longer one is refused for its size (ALoopThatCannotFitIsRefusedBeforeAnyRender).
  const int longest = 1'000'000;
  const heightfield::WaveSettings settings = LoopSettings(longest);
  for (const auto& [file, form] : {std::pair{"long.png", LoopForm::Animated}, std::pair{"long.gif", LoopForm::Animated},
                                   std::pair{"long_#.png", LoopForm::Sequence}}) {
    QTemporaryDir folder;
    const QString name = folder.filePath(file);
    SCOPED_TRACE(name.toStdString());
    // Measured anew for each form, because memory the process kept from the form before would
    // otherwise count as growth.
    const std::int64_t before = ResidentBytes();
    // One GiB above the start, far beyond the margins checked below, so the guard steps in only
    // when memory runs away.
    const MemoryGuard guard(before + (std::int64_t{1} << 30));
    const CancelAfterFrames watcher(300);
    heightfield::BufferedLog log;
    EXPECT_THROW(WriteLoop(settings, kText, {{name, std::nullopt, form}}, {}, log, ".", &watcher), work::Cancelled);
    // The last label is that of the frame at which the cancel was asked for, so no further frame
    // was begun.
    EXPECT_EQ(watcher.lastFrame, "Frame 300 of " + std::to_string(longest));
    EXPECT_GT(watcher.reports, 0);
    // A few megabytes at most for the frames rendered ahead, whatever the number of frames; and next to
    // nothing more from the second frame to the three hundredth.
    EXPECT_LT(watcher.lastMemory - before, 2 * kFlatMargin);
    EXPECT_LT(watcher.lastMemory - watcher.secondFrameMemory, kFlatMargin);
    // Only the forms that write a single file must leave the folder empty; a sequence may have
    // finished files of its own by then.
    if (form == LoopForm::Animated) {
      EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
  }
}

// A flipbook stopped part way, its cells half filled, leaves no file, nor an older one changed.
TEST(LoopFilesTest, AFlipbookStoppedPartWayLeavesNoFileAndTheOldOneAsItWas) {
  // One case for each way a cell is filled: 8-bit gray, 16-bit levels and normals.
  for (const auto& [kind, name] : {std::pair{std::optional<FileFormat>{}, "gray.png"},
                                   std::pair{std::optional<FileFormat>{FileFormat::Png16}, "levels.png"},
                                   std::pair{std::optional<FileFormat>{FileFormat::NormalMapOpenGl}, "normals.png"}}) {
    SCOPED_TRACE(name);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    {
      // The inner block closes the file, so its contents are on disk before WriteLoop gets the
      // same path.
      QFile old(path);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    const CancelAfterFrames watcher(20);  // of 36 frames, six rows of six cells
    heightfield::BufferedLog log;
    EXPECT_THROW(WriteLoop(LoopSettings(36), kText, {{path, kind, LoopForm::Flipbook}}, {}, log, ".", &watcher),
                 work::Cancelled);
    // Frame 20 has index 19, the second cell of the fourth row (19 / 6 = 3, 19 % 6 = 1), so the
    // stop falls inside a row of cells.
    EXPECT_EQ(watcher.lastFrame, "Frame 20 of 36");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name}));
    EXPECT_EQ(Bytes(path), QByteArray("old"));
  }
}

TEST(LoopFilesTest, WhatCannotBeWrittenIsRefusedBeforeAnyRender) {
  const heightfield::WaveSettings settings = LoopSettings(5);
  LoopOptions range;
  range.firstFrame = 2;
  // A loop of five has frames 0 to 4, so 5 is one past the end.
  range.lastFrame = 5;
  LoopOptions slow;
  // A frame would last 1000 seconds, or 100000 hundredths; a GIF keeps the delay in 16 bits, at
  // most 65535 hundredths.
  slow.framesPerSecond = 0.001;
  const struct {
    LoopOutput output;
    LoopOptions options;
    const char* says;
  } rows[] = {
      {{"s_#.png", std::nullopt, LoopForm::Sequence}, range, "Frames 2 to 5 are not in the loop"},
      {{"s.png", std::nullopt, LoopForm::Sequence}, {}, "has no run of #"},
      {{"a.tif", std::nullopt, LoopForm::Animated}, {}, "cannot hold an animation"},
      {{"a.tif", FileFormat::Tiff16, LoopForm::Animated}, {}, "cannot hold an animation"},
      {{"a.gif", std::nullopt, LoopForm::Animated}, slow, "A GIF shows a frame for at most"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.says);
    // LoopProblem is asked directly and gives its answer as a text, so the bare file names in the
    // table are never written.
    const std::optional<std::string> problem = LoopProblem(settings, {row.output}, row.options);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(row.says), std::string::npos) << *problem;
  }
  heightfield::WaveSettings large = settings;
  // Five frames need three columns, so the sheet would be 3 * 16384 = 49152 wide.
  large.xTextureSize = {16384, 10};
  EXPECT_TRUE(LoopProblem(large, {{"book.png", std::nullopt, LoopForm::Flipbook}}, {}));
  large.xTextureSize = {10922, 10};  // three columns: 32766
  EXPECT_FALSE(LoopProblem(large, {{"book.png", std::nullopt, LoopForm::Flipbook}}, {}));
}

}  // namespace
