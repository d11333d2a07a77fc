// Animated PNG and GIF loops, read back frame by frame by libpng and giflib.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include "picture/gif/animated_gif.h"
#include "picture/picture_file_error.h"
#include "picture/png/animated_png.h"
#include "tests/picture/animated_read_support.h"
#include "tests/picture/encoder_test_support.h"

namespace {

using namespace animated_read;

// ---- animated PNG -------------------------------------------------------------------------------------

int Channels(PngPixels pixels) { return pixels == PngPixels::Rgb8 ? 3 : 1; }

// Sample `channel` of pixel (x, y) in `frame`, 16 bits wide: smooth in the top half and hashed in the
// bottom, so blocks of both filter choices occur, and different in every frame.
std::uint16_t Sample(int frame, int x, int y, int channel, int height) {
  // The sum wraps at 16 bits. For frame 1, x 2, y 3, channel 0 it is 194 + 633 + 0 + 7919 = 8746,
  // of which an 8-bit format keeps the high byte, 34. A picture one row high has height / 2 = 0
  // and so is hashed throughout.
  if (y < height / 2) return static_cast<std::uint16_t>(x * 97 + y * 211 + channel * 5000 + frame * 7919);
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u ^
                    static_cast<std::uint32_t>(channel) * 97u ^ static_cast<std::uint32_t>(frame) * 0x9E3779B9u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<std::uint16_t>(h);
}

// What a reader gets back: the whole 16 bits for Gray16, the high byte otherwise.
std::uint16_t Expected(PngPixels pixels, int frame, int x, int y, int channel, int height) {
  // Has to drop the same bits FrameRows drops when it fills a row; if one changes, the other must
  // too.
  const std::uint16_t v = Sample(frame, x, y, channel, height);
  return pixels == PngPixels::Gray16 ? v : static_cast<std::uint16_t>(v >> 8);
}

PngRows FrameRows(int frame, int width, int height, PngPixels pixels) {
  // The closure copies every argument, so the returned rows stay usable after this function ends.
  // A row depends only on its number, so rows may be asked for in any order and more than once.
  return {width, height, pixels, [=](int y, std::uint8_t* row) {
            for (int x = 0; x < width; ++x)
              for (int c = 0; c < Channels(pixels); ++c) {
                const std::uint16_t v = Sample(frame, x, y, c, height);
                if (pixels == PngPixels::Gray16) {
                  // PNG stores 16-bit samples high byte first. The channel does not enter the
                  // index, since Gray16 has just one.
                  row[2 * x] = static_cast<std::uint8_t>(v >> 8);
                  row[2 * x + 1] = static_cast<std::uint8_t>(v & 0xFF);
                } else {
                  row[x * Channels(pixels) + c] = static_cast<std::uint8_t>(v >> 8);
                }
              }
          }};
}

// libpng's reading, which checks the zlib stream's Adler-32 too. Samples in host order.
std::vector<std::uint16_t> ReadWithLibpng(const QByteArray& png, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint16_t> samples;
  // On failure the message goes into error and the samples come back empty. On success error is
  // left untouched, so the caller must pass in an empty string to tell the two apart.
  if (!png_image_begin_read_from_memory(&image, png.constData(), static_cast<std::size_t>(png.size()))) {
    error = image.message;
    return samples;
  }
  const std::size_t count = PNG_IMAGE_PIXEL_CHANNELS(image.format) * std::size_t{image.width} * image.height;
  // libpng marks 16-bit data with the linear flag and then delivers two-byte samples in host
  // order; other formats come as bytes and are widened, so that callers compare a single type. A
  // row stride of 0 means rows packed without padding, which the caller's index arithmetic relies
  // on.
  if (image.format & PNG_FORMAT_FLAG_LINEAR) {
    samples.resize(count);
    if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) error = image.message;
  } else {
    std::vector<std::uint8_t> bytes(count);
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) error = image.message;
    samples.assign(bytes.begin(), bytes.end());
  }
  png_image_free(&image);
  return samples;
}

// The zlib stream WritePng writes for the rows: its IDAT chunks joined.
QByteArray StillStream(const PngRows& rows, const PngTuning& tuning) {
  // Callers pass the tuning the animation was written with, because the result is compared with a
  // frame's stream byte for byte.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WritePng(rows, {}, buffer, nullptr, tuning);
  QByteArray stream;
  for (const Chunk& chunk : Chunks(bytes))
    if (chunk.type == "IDAT") stream += chunk.data;
  return stream;
}

struct ApngCase {
  int width, height;
  PngPixels pixels;
  int rowsPerBlock;  // 0: the encoder's own; a few rows make several data chunks a frame
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. The names
// are indexed by the enumerator's value, so they must stay in the order of PngPixels.
void PrintTo(const ApngCase& c, std::ostream* out) {
  const char* names[] = {"Gray8", "Gray16", "Rgb8"};
  *out << c.width << " x " << c.height << " " << names[static_cast<int>(c.pixels)] << ", " << c.rowsPerBlock
       << " rows a block";
}

class AnimatedPngFramesTest : public ::testing::TestWithParam<ApngCase> {
 protected:
  // The test of the frames spells out the list 0 to 4 of frames asked for, so it has to change
  // with this count.
  static constexpr int kFrames = 5;
  // Holds two-byte UTF-8 characters, to show that the settings text survives beyond ASCII. The
  // literal is split before the "e" because a hex escape takes in every hex digit that follows,
  // and \x9Fe would be one value too large for a char.
  static constexpr const char* kSettings = "Gain=1\nTitle=Gr\xC3\xB6\xC3\x9F" "e\n";

  // Writes the parameter's animation to memory and appends to asked each frame number the encoder
  // requests, in the order of the requests.
  QByteArray Write(std::vector<int>& asked) const {
    const ApngCase c = GetParam();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteAnimatedPng(
        kFrames, 30.0,
        [&](int frame) {
          asked.push_back(frame);
          return FrameRows(frame, c.width, c.height, c.pixels);
        },
        kSettings, buffer, nullptr, {2, c.rowsPerBlock});
    return bytes;
  }
};

// Checks the container first, then the pictures: the walk over the chunks collects one zlib stream
// per frame, and each stream is then compared with a still picture's and decoded on its own.
TEST_P(AnimatedPngFramesTest, EveryFrameIsTheStillStreamOfItsRowsAndReadsBackExactly) {
  const ApngCase c = GetParam();
  std::vector<int> asked;
  const QByteArray bytes = Write(asked);
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4})) << "each frame asked for once, in order";

  const std::vector<Chunk> chunks = Chunks(bytes);
  // Guards the fixed indexes below: three leading chunks and the closing one.
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "iTXt");
  ASSERT_EQ(chunks[2].type, "acTL");
  EXPECT_EQ(Word(chunks[2].data, 0), quint32{kFrames});
  EXPECT_EQ(Word(chunks[2].data, 4), 0u) << "plays forever";
  EXPECT_EQ(chunks.back().type, "IEND");

  // Walk the frames: each an fcTL, then IDAT (frame 0) or fdAT chunks, one sequence count for both.
  std::vector<QByteArray> streams;
  // Counts fcTL and fdAT chunks together, while IDAT carries no number. With one data chunk a
  // frame, frame 0's fcTL is 0, frame 1's fcTL is 1, its fdAT 2, and frame 2's fcTL 3.
  quint32 sequence = 0;
  // Starts after the three chunks checked above and stops before the IEND.
  for (std::size_t i = 3; i + 1 < chunks.size(); ++i) {
    const Chunk& chunk = chunks[i];
    if (chunk.type == "fcTL") {
      // The stream for this frame is added only at the end of the branch, so the size is still the
      // number of the frame that begins here.
      SCOPED_TRACE("frame " + std::to_string(streams.size()));
      ASSERT_EQ(chunk.data.size(), 26);
      EXPECT_EQ(Word(chunk.data, 0), sequence++);
      EXPECT_EQ(Word(chunk.data, 4), static_cast<quint32>(c.width));
      EXPECT_EQ(Word(chunk.data, 8), static_cast<quint32>(c.height));
      // Offsets of 0 in x and y, together with the full width and height above, mean that each
      // frame replaces the whole canvas.
      EXPECT_EQ(Word(chunk.data, 12), 0u);
      EXPECT_EQ(Word(chunk.data, 16), 0u);
      // The delay is a fraction of a second, 1/30 for the 30 frames a second that Write asks for.
      EXPECT_EQ(Half(chunk.data, 20), 1);
      EXPECT_EQ(Half(chunk.data, 22), 30);
      EXPECT_EQ(chunk.data[24], 0) << "dispose: none";
      EXPECT_EQ(chunk.data[25], 0) << "blend: source";
      streams.emplace_back();
    } else if (chunk.type == "IDAT") {
      ASSERT_EQ(streams.size(), 1u) << "IDAT belongs to frame 0 only";
      streams.back() += chunk.data;
    } else {
      ASSERT_EQ(chunk.type, "fdAT");
      ASSERT_GE(streams.size(), 2u) << "frame 0 has no fdAT";
      EXPECT_EQ(Word(chunk.data, 0), sequence++);
      // An fdAT chunk is its four-byte sequence number followed by what an IDAT would hold, so
      // cutting the number off leaves the plain stream.
      streams.back() += chunk.data.mid(4);
    }
  }
  ASSERT_EQ(streams.size(), std::size_t{kFrames});

  const int channels = Channels(c.pixels);
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const PngRows rows = FrameRows(frame, c.width, c.height, c.pixels);
    EXPECT_EQ(streams[static_cast<std::size_t>(frame)], StillStream(rows, {2, c.rowsPerBlock}));
    std::string error;
    // Puts the frame's stream behind the animation's own IHDR to make a still PNG, since libpng's
    // simplified reader would show frame 0 only. All frames can share that header because they
    // have the same size and pixel format.
    const std::vector<std::uint16_t> samples = ReadWithLibpng(StillPng(chunks[0].data, streams[static_cast<std::size_t>(frame)]), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.width * c.height * channels));
    // Mismatches are counted, so a broken frame gives one failure and not one for each sample. The
    // size check above keeps the indexing within the vector.
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int ch = 0; ch < channels; ++ch)
          wrong += samples[static_cast<std::size_t>((y * c.width + x) * channels + ch)] != Expected(c.pixels, frame, x, y, ch, c.height);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_P(AnimatedPngFramesTest, AReaderWithoutAnimationShowsFrameZeroAndTheSettingsAreFound) {
  const ApngCase c = GetParam();
  std::vector<int> asked;
  QByteArray bytes = Write(asked);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_EQ(ReadPngSettingsText(buffer), kSettings);

  // Finding the settings has moved the read position, and the image reader needs the signature at
  // the start.
  buffer.seek(0);
  QImageReader reader(&buffer, "png");
  QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  ASSERT_EQ(image.size(), QSize(c.width, c.height));
  // Qt decodes RGB files to 32 bits a pixel; RGB888 has three bytes in the order red, green, blue,
  // which is what the byte index below assumes.
  if (c.pixels == PngPixels::Rgb8) image = image.convertToFormat(QImage::Format_RGB888);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int ch = 0; ch < Channels(c.pixels); ++ch) {
        const std::uint16_t expected = Expected(c.pixels, 0, x, y, ch, c.height);
        if (c.pixels == PngPixels::Gray16) {
          // Must hold before the scan line is read as 16-bit values; the assertion leaves the test
          // at the first pixel if Qt chose another format.
          ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
          wrong += reinterpret_cast<const quint16*>(image.constScanLine(y))[x] != expected;
        } else {
          wrong += image.constScanLine(y)[x * Channels(c.pixels) + ch] != expected;
        }
      }
  EXPECT_EQ(wrong, 0);
}

// Odd, non-square frames; several data chunks a frame, a last block of one row, one block a frame.
INSTANTIATE_TEST_SUITE_P(AnimatedPng, AnimatedPngFramesTest,
                         ::testing::Values(ApngCase{37, 21, PngPixels::Gray8, 0}, ApngCase{13, 50, PngPixels::Gray16, 7},
                                           ApngCase{61, 9, PngPixels::Rgb8, 4}, ApngCase{3, 1, PngPixels::Gray8, 1}));

TEST(AnimatedPngTest, TheFrameDelayIsTheNearestSixteenBitFraction) {
  struct Rate {
    double framesPerSecond;
    int numerator, denominator;
  };
  // The delay is the reciprocal of the rate in lowest terms: 12.5 frames a second is 1/12.5 = 2/25
  // s, and 23.976 is 2997/125, so its delay is 125/2997 s.
  const Rate rates[] = {
      {30, 1, 30},  {1, 1, 1},        {60000, 1, 60000}, {65535, 1, 65535}, {0.5, 2, 1},
      {12.5, 2, 25}, {29.97, 100, 2997}, {23.976, 125, 2997}, {1.0 / 3, 3, 1},
      // No exact fraction: 33333.3 s is nearest as 33333/1, since 100000/3 is past 16 bits.
      {3e-5, 33333, 1},
  };
  for (const Rate& rate : rates) {
    SCOPED_TRACE(rate.framesPerSecond);
    const ApngFrameDelay delay = ApngFrameDelayFor(rate.framesPerSecond);
    EXPECT_EQ(delay.delayNumerator, rate.numerator);
    EXPECT_EQ(delay.delayDenominator, rate.denominator);
  }
  // An irrational rate: no fraction of 16-bit numbers lies nearer to 1/pi than the one chosen does.
  const double pi = std::acos(-1.0);
  const ApngFrameDelay nearest = ApngFrameDelayFor(pi);
  const double chosenError = std::abs(static_cast<double>(nearest.delayNumerator) / nearest.delayDenominator - 1 / pi);
  EXPECT_LT(chosenError, 1e-7);
  // Tries every denominator with its best numerator, which stays within 16 bits because 1/pi is
  // below 1. The loop also meets the chosen fraction itself, so the comparison has to allow
  // equality.
  for (int denominator = 1; denominator <= 65535; ++denominator) {
    const double numerator = std::round(denominator / pi);
    ASSERT_GE(std::abs(numerator / denominator - 1 / pi), chosenError) << numerator << "/" << denominator;
  }

  // The last two are finite and positive but out of range: 1e-5 needs a delay of 100000 s, past
  // 65535/1, and 1/70000 s is shorter than 1/65535, the smallest fraction above zero.
  for (const double refused : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-5, 70000.0}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(ApngFrameDelayFor(refused), PictureFileError);
  }
}

TEST(AnimatedPngTest, ProgressRunsOnceOverAllFramesAndACancelStopsBeforeTheNextFrame) {
  constexpr int kFrames = 4, kHeight = 40;
  std::vector<int> asked;
  const auto frames = [&](int frame) {
    asked.push_back(frame);
    return FrameRows(frame, 30, kHeight, PngPixels::Gray8);
  };
  // This limit is never reached, so the device serves only to count the bytes of a complete file,
  // for comparison with the cancelled one.
  LimitedDevice whole(std::numeric_limits<qint64>::max());
  const RecordingObserver all;
  WriteAnimatedPng(kFrames, 10, frames, "text", whole, &all, {2, 16});
  std::int64_t last = 0;
  // Progress is counted in rows over the whole animation, 4 * 40 = 160, and must rise with each
  // report; a count that began again at each frame would fail here.
  for (const auto& report : all.reports()) {
    EXPECT_GT(report.done, last);
    EXPECT_EQ(report.total, kFrames * kHeight);
    last = report.done;
  }
  EXPECT_EQ(last, kFrames * kHeight);

  // Three blocks a frame: the sixth report ends frame 1, so frame 2 is never asked for.
  asked.clear();
  LimitedDevice device(std::numeric_limits<qint64>::max());
  const RecordingObserver cancelling(6);
  EXPECT_THROW(WriteAnimatedPng(kFrames, 10, frames, "text", device, &cancelling, {2, 16}), work::Cancelled);
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
  EXPECT_LT(device.written(), whole.written());
}

TEST(AnimatedPngTest, FailuresOfTheDeviceAndFramesUnlikeTheFirstAreErrors) {
  const auto frames = [](int frame) { return FrameRows(frame, 50, 60, PngPixels::Gray8); };
  LimitedDevice unlimited(std::numeric_limits<qint64>::max());
  WriteAnimatedPng(3, 30, frames, "text", unlimited, nullptr, {2, 16});
  // The complete file's size places the limits below; total - 1 leaves room for all but the last
  // byte, so even a failure at the very end has to be reported.
  const qint64 total = unlimited.written();
  // In the signature, the header, a frame's data, and the IEND.
  for (const qint64 limit : {qint64{0}, qint64{5}, total / 2, total - 1}) {
    SCOPED_TRACE(limit);
    LimitedDevice device(limit);
    try {
      WriteAnimatedPng(3, 30, frames, "text", device, nullptr, {2, 16});
      FAIL() << "no error";
    } catch (const WriteFailure& failure) {
      EXPECT_STREQ(failure.what(), "No space left on device");
    }
  }

  // Each source departs from frame 0 in one property only, and not before frame 1 or 2, so the
  // mismatch comes up when the animation is already under way.
  const std::pair<const char*, std::function<PngRows(int)>> unlike[] = {
      {"wider", [](int frame) { return FrameRows(frame, frame == 2 ? 51 : 50, 60, PngPixels::Gray8); }},
      {"shorter", [](int frame) { return FrameRows(frame, 50, frame == 1 ? 59 : 60, PngPixels::Gray8); }},
      {"16-bit", [](int frame) { return FrameRows(frame, 50, 60, frame == 1 ? PngPixels::Gray16 : PngPixels::Gray8); }},
  };
  for (const auto& [name, rows] : unlike) {
    SCOPED_TRACE(name);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_THROW(WriteAnimatedPng(3, 30, rows, {}, buffer, nullptr), PictureFileError);
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_THROW(WriteAnimatedPng(0, 30, frames, {}, buffer, nullptr), PictureFileError);
  EXPECT_THROW(WriteAnimatedPng(3, 0, frames, {}, buffer, nullptr), PictureFileError);
  // Both refused calls share this buffer, so its size shows that the arguments are checked before
  // even the signature goes out.
  EXPECT_EQ(buffer.size(), 0) << "nothing written for a frame count or rate refused";
}

// ---- animated GIF -------------------------------------------------------------------------------------

std::vector<heightfield::GrayPicture> GrayFrames(int count, int width, int height) {
  // Needs at least one frame and a width of 2 or more, since two pixels in the top row of frame 0
  // are overwritten at the end.
  std::vector<heightfield::GrayPicture> frames;
  for (int f = 0; f < count; ++f) {
    heightfield::GrayPicture picture(width, height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.set(x, y, static_cast<std::uint8_t>(Sample(f, x, y, 0, height) >> 8));
    frames.push_back(std::move(picture));
  }
  // Every gray level occurs, the ends included.
  frames[0].set(0, 0, 0);
  frames[0].set(1, 0, 255);
  return frames;
}

QByteArray WriteGif(const std::vector<heightfield::GrayPicture>& frames, double framesPerSecond, std::string_view comment) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The callback's explicit return type matters: without it the lambda would return a copy of the
  // picture in place of a reference to the caller's frame.
  WriteAnimatedGrayGif(static_cast<int>(frames.size()), framesPerSecond,
                       [&](int f) -> const heightfield::GrayPicture& { return frames[static_cast<std::size_t>(f)]; },
                       comment, buffer);
  return bytes;
}

TEST(AnimatedGifTest, GiflibReadsEveryFrameExactlyWithTheLoopTheCommentAndTheDelays) {
  constexpr int kWidth = 37, kHeight = 23, kFrames = 7;
  const std::vector<heightfield::GrayPicture> frames = GrayFrames(kFrames, kWidth, kHeight);
  std::string comment = "Gain=1\n";
  // Ten lines of 9 bytes and thirty of 10, after the 7 bytes of the first, make 397 bytes, so the
  // comment has to be split in two and joined again on reading.
  for (int i = 0; i < 40; ++i) comment += "Line" + std::to_string(i) + "=\xCE\xBB\n";  // past one 255-byte sub-block
  const QByteArray bytes = WriteGif(frames, 30, comment);
  EXPECT_TRUE(bytes.startsWith("GIF89a"));

  const SlurpedGif gif(bytes);
  ASSERT_TRUE(gif.get());
  ASSERT_EQ(gif.error(), 0) << GifErrorString(gif.error());
  EXPECT_EQ(gif->SWidth, kWidth);
  EXPECT_EQ(gif->SHeight, kHeight);
  ASSERT_TRUE(gif->SColorMap);
  ASSERT_EQ(gif->SColorMap->ColorCount, 256);
  // The palette maps each index to the gray of the same value. Raster bytes are therefore gray
  // levels, which is what allows the direct memory comparison with the source pictures below.
  for (int level = 0; level < 256; ++level) {
    const GifColorType color = gif->SColorMap->Colors[level];
    ASSERT_TRUE(color.Red == level && color.Green == level && color.Blue == level) << level;
  }
  ASSERT_EQ(gif->ImageCount, kFrames);

  // Extensions written ahead of the first image are kept by giflib with image 0, hence the index.
  EXPECT_EQ(gif.Extensions(0, COMMENT_EXT_FUNC_CODE), std::vector<QByteArray>{QByteArray::fromStdString(comment)});
  const std::vector<QByteArray> applications = gif.Extensions(0, APPLICATION_EXT_FUNC_CODE);
  ASSERT_EQ(applications.size(), 1u);
  // Eleven bytes of identifier, then a 1 and the loop count as two bytes, low byte first. The
  // length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(applications[0], QByteArray("NETSCAPE2.0\x01\x00\x00", 14)) << "a loop count of 0: forever";

  // At 30 frames a second a frame is 3 1/3 cs: 3, 4, 3 and again, 23 cs for 7 frames.
  const int expectedDelays[kFrames] = {3, 4, 3, 3, 4, 3, 3};
  int sum = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const SavedImage& image = gif->SavedImages[f];
    EXPECT_EQ(image.ImageDesc.Left, 0);
    EXPECT_EQ(image.ImageDesc.Top, 0);
    EXPECT_EQ(image.ImageDesc.Width, kWidth);
    EXPECT_EQ(image.ImageDesc.Height, kHeight);
    EXPECT_FALSE(image.ImageDesc.Interlace);
    // No frame brings a palette of its own, so the global one checked above applies to all of
    // them.
    EXPECT_EQ(image.ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(std::memcmp(image.RasterBits, frames[static_cast<std::size_t>(f)].data(), frames[0].size()), 0);
    GraphicsControlBlock control{};
    // Also fails if a frame lacks its own graphics control block, without which it would have no
    // delay.
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, expectedDelays[f]);
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    sum += control.DelayTime;
  }
  EXPECT_EQ(sum, std::lround(100.0 * kFrames / 30));
}

TEST(AnimatedGifTest, DelaysKeepTheLoopOnTheRateWithoutDrift) {
  struct Rate {
    double framesPerSecond;
    std::vector<int> delays;
  };
  // Worked for 40 frames a second: the ends 2.5, 5, 7.5 and 10 round, halves upward, to 3, 5, 8
  // and 10, so the delays are 3, 2, 3, 2. At 150 the ends round to 1, 1, 2, 3, 3, 4, and two
  // frames that end where the last one did get 0.
  const Rate rates[] = {
      {25, {4, 4, 4}},
      {40, {3, 2, 3, 2}},                   // 2.5 cs: rounding alone would make 3 every time
      {7, {14, 15, 14, 14, 14, 15, 14}},    // 100 cs in all
      {0.5, {200, 200}},
      {29.97, {3, 4, 3, 3, 4, 3, 3, 4, 3}},  // 30.03 cs in all: 30
      {150, {1, 0, 1, 1, 0, 1}},            // viewers slow these down; the file keeps the rate
      // The slowest rates a GIF holds: at 100 / 65535 every delay is looked at, at 100 / 65534 none need be.
      {100.0 / 65534, {65534, 65534, 65534}},
      {100.0 / 65535, {65535, 65535}},
  };
  for (const Rate& rate : rates) {
    SCOPED_TRACE(rate.framesPerSecond);
    // The number of expected delays sets the number of frames. The pictures are tiny because only
    // the timing is looked at.
    const auto frames = GrayFrames(static_cast<int>(rate.delays.size()), 3, 2);
    const SlurpedGif gif(WriteGif(frames, rate.framesPerSecond, {}));
    ASSERT_EQ(gif.error(), 0);
    ASSERT_EQ(gif->ImageCount, static_cast<int>(rate.delays.size()));
    std::vector<int> delays;
    for (int f = 0; f < gif->ImageCount; ++f) {
      GraphicsControlBlock control{};
      ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &control), GIF_OK);
      delays.push_back(control.DelayTime);
    }
    EXPECT_EQ(delays, rate.delays);
  }
}

TEST(AnimatedGifTest, ARateJustTooSlowForAGifIsRefusedBeforeAByteIsWritten) {
  // 655.355 s a frame: the first frame's delay rounds to 65536 cs.
  const auto frames = GrayFrames(2, 3, 2);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_THROW(WriteAnimatedGrayGif(
                   2, 100.0 / 65535.5, [&](int f) -> const heightfield::GrayPicture& { return frames[static_cast<std::size_t>(f)]; },
                   {}, buffer),
               PictureFileError);
  // The delay field has 16 bits and ends at 65535. The rate has to be judged before the header is
  // written, or a refused file would leave a fragment behind.
  EXPECT_TRUE(bytes.isEmpty());
}

TEST(AnimatedGifTest, ACancelStopsBetweenFramesOrRowsAndErrorsAreReported) {
  // 200 is no multiple of 64, so a frame's end gives a report of its own and each frame makes
  // four: 64, 128, 192 and 200.
  constexpr int kFrames = 3, kHeight = 200;
  const auto frames = GrayFrames(kFrames, 10, kHeight);
  std::vector<int> asked;
  const auto frame = [&](int f) -> const heightfield::GrayPicture& {
    asked.push_back(f);
    return frames[static_cast<std::size_t>(f)];
  };
  LimitedDevice whole(std::numeric_limits<qint64>::max());
  const RecordingObserver all;
  WriteAnimatedGrayGif(kFrames, 30, frame, "text", whole, &all);
  std::int64_t last = 0;
  for (const auto& report : all.reports()) {
    EXPECT_GT(report.done, last);
    EXPECT_EQ(report.total, kFrames * kHeight);
    last = report.done;
  }
  EXPECT_EQ(last, kFrames * kHeight);

  // Reports come at rows 64, 128, 192 and the end of each frame: 4 ends frame 0, 6 is inside frame 1.
  for (const auto& [cancelAfter, framesAsked] : {std::pair{4, std::vector<int>{0}}, std::pair{6, std::vector<int>{0, 1}}}) {
    SCOPED_TRACE(cancelAfter);
    // The vector still holds the frames of the run before this one.
    asked.clear();
    LimitedDevice device(std::numeric_limits<qint64>::max());
    const RecordingObserver cancelling(cancelAfter);
    EXPECT_THROW(WriteAnimatedGrayGif(kFrames, 30, frame, "text", device, &cancelling), work::Cancelled);
    EXPECT_EQ(asked, framesAsked);
    // The report that cancels is also the last: the encoder must not go on to report rows after
    // the observer has stopped it.
    EXPECT_EQ(cancelling.reports().size(), static_cast<std::size_t>(cancelAfter));
  }

  // The limits fall at the very start, inside the six-byte signature, midway, and one byte short
  // of the complete file.
  for (const qint64 limit : {qint64{0}, qint64{5}, whole.written() / 2, whole.written() - 1}) {
    SCOPED_TRACE(limit);
    LimitedDevice device(limit);
    try {
      WriteAnimatedGrayGif(kFrames, 30, frame, "text", device, nullptr);
      FAIL() << "no error";
    } catch (const WriteFailure& failure) {
      EXPECT_STREQ(failure.what(), "No space left on device");
    }
  }

  // One row shorter and used for frame 2 only, so two good frames pass before the mismatch.
  const heightfield::GrayPicture smaller(10, kHeight - 1, 0);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_THROW(WriteAnimatedGrayGif(
                   kFrames, 30,
                   [&](int f) -> const heightfield::GrayPicture& { return f == 2 ? smaller : frames[0]; }, {}, buffer),
               PictureFileError);
  // 1e-3 is a valid number but too slow: 1000 s a frame is 100000 cs, past the 65535 a delay can
  // hold.
  for (const double rate : {0.0, std::nan(""), 1e-3}) {
    SCOPED_TRACE(rate);
    EXPECT_THROW(WriteAnimatedGrayGif(kFrames, rate, frame, {}, buffer), PictureFileError);
  }
}

}  // namespace
