/*
 * Checks the PNG writer with pictures whose samples are computed from their coordinates, so any
 * pixel can be checked without keeping the original. TestRows supplies rows to the encoder, Encode
 * collects the file in memory, and libpng and Qt read it back for comparison with Expected.
 * Further tests cover the settings text in its several chunk types, output that must not vary with
 * the thread count, progress and cancelling, and failures of the device or of the row source.
 * Tunings are written as {threads, rows per block}.
 */
#include "picture/png/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include "picture/picture_file.h"

namespace {

int Channels(PngPixels pixels) { return pixels == PngPixels::Rgb8 ? 3 : 1; }

// Sample `channel` of pixel (x, y), 16 bits wide: a smooth part (top half) and a hashed part (bottom half),
// so that blocks of both filter choices occur and every bit of a 16-bit sample varies.
std::uint16_t Sample(int x, int y, int channel, int height) {
  // The cast keeps the value modulo 65536: x = 1000 in row 0 gives 97000, stored as 31464. With a
  // height of 1, height / 2 is 0 and the single row is a hashed one.
  if (y < height / 2) return static_cast<std::uint16_t>(x * 97 + y * 211 + channel * 5000);
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u ^
                    static_cast<std::uint32_t>(channel) * 97u;
  // The shifts bring high bits down, since only the low 16 are returned. The arithmetic is
  // unsigned, so overflow wraps and the result is the same on each run.
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return static_cast<std::uint16_t>(h);
}

PngRows TestRows(int width, int height, PngPixels pixels) {
  PngRows rows;
  rows.width = width;
  rows.height = height;
  rows.pixels = pixels;
  // Captured by value, because the function is called after TestRows has returned. It depends on y
  // alone and changes nothing but the row it is given, so rows may be filled in any order and on
  // several threads.
  rows.fillRow = [=](int y, std::uint8_t* row) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < Channels(pixels); ++c) {
        const std::uint16_t v = Sample(x, y, c, height);
        if (pixels == PngPixels::Gray16) {
          // PNG stores 16-bit samples with the high byte first: 0x1234 becomes 12 34. Gray16 has
          // one channel, so c plays no part in the index.
          row[2 * x] = static_cast<std::uint8_t>(v >> 8);
          row[2 * x + 1] = static_cast<std::uint8_t>(v & 0xFF);
        } else {
          // 8-bit pictures keep the high byte of the sample; Expected must make the same cut.
          row[x * Channels(pixels) + c] = static_cast<std::uint8_t>(v >> 8);
        }
      }
  };
  return rows;
}

// The value a reader should give back for what fillRow stored: the whole sample for Gray16,
// otherwise its high byte. Change the two together.
std::uint16_t Expected(PngPixels pixels, int x, int y, int channel, int height) {
  const std::uint16_t v = Sample(x, y, channel, height);
  return pixels == PngPixels::Gray16 ? v : static_cast<std::uint16_t>(v >> 8);
}

// Exceptions from WritePng pass through, which the cancelling and failing-row tests rely on.
QByteArray Encode(const PngRows& rows, std::string_view text = {}, const PngTuning& tuning = {},
                  const work::ProgressObserver* observer = nullptr) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WritePng(rows, text, buffer, observer, tuning);
  return bytes;
}

// libpng's own reading, which checks every CRC and the zlib stream's Adler-32. Samples in host order;
// 16-bit files are read as linear, that is unchanged.
struct Decoded {
  // Empty after a successful read, otherwise libpng's message; check it before using the samples,
  // which may be missing or incomplete.
  std::string error;
  png_uint_32 width = 0, height = 0, format = 0;
  std::vector<std::uint16_t> samples;
};

Decoded ReadWithLibpng(const QByteArray& bytes) {
  Decoded out;
  png_image image{};
  // libpng refuses the structure unless the version is set, and needs the rest zeroed before the
  // first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
    out.error = image.message;
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  // The width is widened first so that the product is not computed in 32 bits.
  const std::size_t count = PNG_IMAGE_PIXEL_CHANNELS(image.format) * std::size_t{image.width} * image.height;
  // libpng marks a 16-bit file as linear and writes 16-bit samples for it; others come as bytes
  // and are widened below, so callers see one type. The row stride of 0 means rows packed without
  // padding.
  if (image.format & PNG_FORMAT_FLAG_LINEAR) {
    out.samples.resize(count);
    if (!png_image_finish_read(&image, nullptr, out.samples.data(), 0, nullptr)) out.error = image.message;
  } else {
    std::vector<std::uint8_t> bytes8(count);
    if (!png_image_finish_read(&image, nullptr, bytes8.data(), 0, nullptr)) out.error = image.message;
    out.samples.assign(bytes8.begin(), bytes8.end());
  }
  png_image_free(&image);
  return out;
}

struct Case {
  int width, height;
  PngPixels pixels;
  int rowsPerBlock;  // 0: the encoder's own
  int threads;
};

// Carries no state of its own; it only gives TEST_P its parameter, so each Case becomes a separate
// test.
class PngRoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(PngRoundTripTest, LibpngAndQtReadBackEverySampleExactly) {
  const Case c = GetParam();
  // The tuning takes the threads first, the reverse of the order in Case.
  const QByteArray bytes = Encode(TestRows(c.width, c.height, c.pixels), {}, {c.threads, c.rowsPerBlock});
  const int channels = Channels(c.pixels);
  EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("0000000049454E44AE426082"))) << "the IEND chunk, CRC and all";

  const Decoded decoded = ReadWithLibpng(bytes);
  // Must end the test on an error, since the loop below indexes the samples without a bounds
  // check.
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.width, static_cast<png_uint_32>(c.width));
  EXPECT_EQ(decoded.height, static_cast<png_uint_32>(c.height));
  EXPECT_EQ((decoded.format & PNG_FORMAT_FLAG_LINEAR) != 0, c.pixels == PngPixels::Gray16);
  EXPECT_EQ((decoded.format & PNG_FORMAT_FLAG_COLOR) != 0, c.pixels == PngPixels::Rgb8);
  EXPECT_EQ(decoded.format & PNG_FORMAT_FLAG_ALPHA, 0u);
  // Mismatches are counted and asserted once, as the largest case has 1,056,775 samples. The index
  // is (y * width + x) * channels + ch: in a 257-wide Rgb8 picture, pixel (2, 1), channel 1 is
  // sample 778.
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int ch = 0; ch < channels; ++ch)
        wrong += decoded.samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] !=
                 Expected(c.pixels, x, y, ch, c.height);
  EXPECT_EQ(wrong, 0) << "samples read back differently by libpng";

  QBuffer buffer;
  buffer.setData(bytes);
  QImageReader reader(&buffer, "png");
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  ASSERT_EQ(image.size(), QSize(c.width, c.height));
  wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      if (c.pixels == PngPixels::Gray8) {
        ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
        wrong += image.constScanLine(y)[x] != Expected(c.pixels, x, y, 0, c.height);
      } else if (c.pixels == PngPixels::Gray16) {
        ASSERT_EQ(image.format(), QImage::Format_Grayscale16);
        // Qt holds Grayscale16 in host byte order, so the value compares directly with no swap.
        wrong += reinterpret_cast<const quint16*>(image.constScanLine(y))[x] != Expected(c.pixels, x, y, 0, c.height);
      } else {
        const QRgb pixel = image.pixel(x, y);
        // A pixel counts once however many of its channels differ, so this counts pixels where the
        // libpng loop counts samples.
        wrong += qRed(pixel) != Expected(c.pixels, x, y, 0, c.height) || qGreen(pixel) != Expected(c.pixels, x, y, 1, c.height) ||
                 qBlue(pixel) != Expected(c.pixels, x, y, 2, c.height);
      }
    }
  EXPECT_EQ(wrong, 0) << "pixels read back differently by Qt";
}

// Sizes of one pixel, one column, one row, widths that divide nothing, and blocks that end anywhere: on a
// row, one row before the end, and with a last block of one row.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PngRoundTripTest,
    ::testing::Values(Case{1, 1, PngPixels::Gray8, 0, 0}, Case{1, 1, PngPixels::Gray16, 0, 0},
                      Case{1, 1, PngPixels::Rgb8, 0, 0}, Case{3, 1000, PngPixels::Gray8, 7, 2},
                      Case{3, 1000, PngPixels::Gray16, 0, 0}, Case{3, 1000, PngPixels::Rgb8, 333, 3},
                      Case{1000, 3, PngPixels::Rgb8, 1, 2}, Case{257, 61, PngPixels::Gray8, 5, 3},
                      Case{257, 61, PngPixels::Gray16, 60, 2}, Case{257, 61, PngPixels::Rgb8, 61, 2},
                      Case{4099, 33, PngPixels::Gray16, 4, 2}, Case{1031, 1025, PngPixels::Gray8, 0, 0}));

TEST(PngEncoderTest, TheBytesDependOnTheBlocksButNeverOnTheThreads) {
  const PngRows rows = TestRows(301, 257, PngPixels::Gray8);
  // 257 rows in blocks of 16 make 17 blocks, the last of a single row, so there is work to share
  // among two or seven threads.
  const QByteArray once = Encode(rows, "a=1", {1, 16});
  EXPECT_EQ(Encode(rows, "a=1", {1, 16}), once);
  EXPECT_EQ(Encode(rows, "a=1", {2, 16}), once);
  EXPECT_EQ(Encode(rows, "a=1", {7, 16}), once);
  // With 0 rows per block the encoder chooses the height itself; equal bytes show that its choice
  // here does not follow the thread count.
  EXPECT_EQ(Encode(rows, "a=1", {0, 0}), Encode(rows, "a=1", {3, 0}));
}

TEST(PngEncoderTest, TheSettingsTextComesBackByteForByte) {
  std::string longText;
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x8810"
  // would be one escape. The same goes for the "e" after \x9F below. The whole text comes to
  // 408,890 bytes.
  for (int i = 0; i < 20000; ++i) longText += "line " + std::to_string(i) + " = \xCE\xBB\xE2\x89\x88" "10\n";
  for (const std::string& text : {std::string("Gain=1\nTitle=Gr\xC3\xB6\xC3\x9F" "e \xE2\x89\x88 \xF0\x9F\x8C\x8A\n"),
                                  std::string("x"), longText}) {
    SCOPED_TRACE(text.substr(0, 40));
    const QByteArray bytes = Encode(TestRows(5, 4, PngPixels::Gray8), text);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadPngSettingsText(buffer), text);

    // Other readers see the same text, and the pixels are still read.
    buffer.seek(0);
    // (QImageReader::text() mistakes a key with a space for a description; the image keeps it whole.)
    const QImage image = QImageReader(&buffer, "png").read();
    EXPECT_EQ(image.text(QString::fromUtf8(kPngSettingsKeyword)).toStdString(), text);
    EXPECT_EQ(ReadWithLibpng(bytes).error, "");
  }
}

TEST(PngEncoderTest, WritePictureCarriesTheSettingsInItsPng) {
  heightfield::GrayPicture picture(3, 2, 40);
  picture.set(2, 1, 250);
  const QByteArray bytes = EncodePicture(picture, FileFormat::Png, "Gain=1\n");
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_EQ(ReadPngSettingsText(buffer), "Gain=1\n");
  const QImage image = QImage::fromData(bytes, "png");
  ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(image.constScanLine(0)[0], 40);
  EXPECT_EQ(image.constScanLine(1)[2], 250);
}

// The chunk with the whole text: its bytes from the length field to the CRC.
QByteArray SettingsChunk(const QByteArray& png) {
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the chunk starts 4
  // bytes before its type. The file must contain an iTXt chunk, or the position is meaningless.
  const qsizetype at = png.indexOf("iTXt") - 4;
  const auto length = static_cast<qsizetype>(qFromBigEndian<quint32>(png.constData() + at));
  // The length counts the data alone; the other three fields add 12 bytes.
  return png.mid(at, length + 12);
}

TEST(PngEncoderTest, TheSettingsAreFoundInTheChunksOtherWritersUse) {
  const std::string latin1Text = "Title=Gr\xC3\xB6\xC3\x9F" "e";  // Latin-1 only, so tEXt or zTXt
  std::string longLatin1;
  for (int i = 0; i < 500; ++i) longLatin1 += "Gain=1 \xC3\xA9t\xC3\xA9\n";
  const std::string nonLatin1 = "\xCE\xBB=10\n";
  for (const std::string& text : {latin1Text, longLatin1, nonLatin1}) {
    SCOPED_TRACE(text.substr(0, 20));
    // Qt writes a Latin-1 text as tEXt, or zTXt past 40 characters, and any other text as iTXt.
    QImage image(4, 4, QImage::Format_Grayscale8);
    image.fill(7);
    // A text under another key, which the reader has to pass over to reach the settings.
    image.setText("Other", "ignored");
    image.setText(QString::fromUtf8(kPngSettingsKeyword), QString::fromUtf8(text));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&out, "png").write(image));
    // size() counts UTF-8 bytes where Qt counts characters, but these texts are far from 40 by
    // either measure: 13, 6500 and 6 bytes.
    ASSERT_TRUE(bytes.contains(text.size() > 40 ? "zTXt" : text == nonLatin1 ? "iTXt" : "tEXt"));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadPngSettingsText(in), text);
  }

  // After the image data, where PNG allows text too.
  const QByteArray withText = Encode(TestRows(9, 9, PngPixels::Gray8), "late text");
  QByteArray late = Encode(TestRows(9, 9, PngPixels::Gray8));
  // The last 12 bytes are the IEND chunk, so the text lands just before it. A chunk's CRC covers
  // its type and data, not its place, so it can be moved whole.
  late.insert(late.size() - 12, SettingsChunk(withText));
  QBuffer in(&late);
  in.open(QIODevice::ReadOnly);
  EXPECT_EQ(ReadPngSettingsText(in), "late text");
  EXPECT_EQ(ReadWithLibpng(late).error, "");
}

TEST(PngEncoderTest, NoTextIsFoundWhereThereIsNone) {
  QByteArray damaged = Encode(TestRows(9, 9, PngPixels::Gray8), "text");
  damaged[damaged.indexOf("iTXt") + 30] = 'X';  // the CRC no longer matches
  // Of the file cut to 40 bytes, the signature takes 8 and the IHDR chunk 25, so it ends 7 bytes
  // into the chunk after them.
  const QByteArray samples[] = {
      Encode(TestRows(9, 9, PngPixels::Gray8)),                                   // no text chunk
      EncodePicture(heightfield::GrayPicture(2, 2, 0), FileFormat::Bmp),  // not a PNG
      QByteArray(),                                                               // nothing
      Encode(TestRows(9, 9, PngPixels::Gray8), "text").left(40),                  // cut short
      damaged,
  };
  for (const QByteArray& bytes : samples) {
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadPngSettingsText(in), std::nullopt);
  }
}

// Checks each report as it comes and asks to cancel after a given number of them. Since last_ is
// never reset, each encoding needs a new Observer. The counters are mutable because Progress is
// const.
class Observer : public work::ProgressObserver {
 public:
  explicit Observer(int cancelAfterReports) : cancelAfter_(cancelAfterReports) {}
  void Progress(std::int64_t done, std::int64_t total) const override {
    // Strictly greater, so a repeated count fails too, and as last_ starts at 0 the first report
    // must be at least 1.
    EXPECT_GT(done, last_.load());
    EXPECT_LE(done, total);
    last_ = done;
    total_ = total;
    ++reports_;
  }
  // A negative limit never cancels; 0 cancels before anything has been reported.
  bool CancelRequested() const override { return cancelAfter_ >= 0 && reports_ >= cancelAfter_; }
  std::int64_t last() const { return last_; }
  std::int64_t total() const { return total_; }

 private:
  int cancelAfter_;
  mutable std::atomic<int> reports_{0};
  mutable std::atomic<std::int64_t> last_{0}, total_{0};
};

TEST(PngEncoderTest, ProgressCountsRowsUpToTheLastAndCancelStopsBetweenBlocks) {
  const PngRows rows = TestRows(50, 100, PngPixels::Gray8);
  const Observer all(-1);
  Encode(rows, {}, {2, 7}, &all);
  EXPECT_EQ(all.last(), 100);
  EXPECT_EQ(all.total(), 100);

  // 100 rows in blocks of 7 make 15 blocks, the last of 2 rows, so even five finished blocks leave
  // rows undone.
  for (int cancelAfter : {0, 1, 5}) {
    SCOPED_TRACE(cancelAfter);
    const Observer cancelling(cancelAfter);
    EXPECT_THROW(Encode(rows, {}, {2, 7}, &cancelling), work::Cancelled);
    EXPECT_LT(cancelling.last(), 100);
  }
}

// A device that takes `capacity` bytes, then fails every write as a full disk would.
class FailingDevice : public QIODevice {
 public:
  explicit FailingDevice(qint64 capacity) : capacity_(capacity) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    if (capacity_ == 0) {
      setErrorString("The disk is full");
      return -1;
    }
    // A write that does not fit is taken in part and the next one fails: with a capacity of 5, an
    // 8-byte write returns 5, then the following one gives -1. The writer must notice short counts
    // as well as errors.
    const qint64 taken = std::min(size, capacity_);
    capacity_ -= taken;
    return taken;
  }

 private:
  qint64 capacity_;
};

TEST(PngEncoderTest, ADeviceThatFailsPartWayGivesWriteFailureWithItsReason) {
  // Failing in the signature, the header, the text, the first and a later block of image data.
  const PngRows rows = TestRows(200, 300, PngPixels::Gray8);
  const qsizetype whole = Encode(rows, "settings", {2, 10}).size();
  // The last capacity is one byte short of the whole file, so a failure at the very end must be
  // reported too.
  for (qint64 capacity : {qint64{0}, qint64{5}, qint64{20}, qint64{50}, qint64{100}, static_cast<qint64>(whole / 2),
                          static_cast<qint64>(whole - 1)}) {
    SCOPED_TRACE(capacity);
    FailingDevice device(capacity);
    try {
      WritePng(rows, "settings", device, nullptr, {2, 10});
      FAIL() << "no error";
    } catch (const WriteFailure& failure) {
      EXPECT_STREQ(failure.what(), "The disk is full");
    }
  }
}

TEST(PngEncoderTest, RowsThatFailAndPicturesWithNoPixelsAreErrors) {
  PngRows rows = TestRows(20, 100, PngPixels::Gray8);
  rows.fillRow = [](int y, std::uint8_t* row) {
    // With blocks of 5, row 77 falls in the sixteenth of 20 blocks. The exception must reach the
    // caller with its type and message intact, whichever thread was filling the row.
    if (y == 77) throw std::runtime_error("row 77 is lost");
    std::memset(row, y, 20);
  };
  try {
    Encode(rows, {}, {2, 5});
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "row 77 is lost");
  }

  try {
    // Building the rows for a width of 0 is harmless, as fillRow is not called there; the refusal
    // comes from WritePng.
    Encode(TestRows(0, 5, PngPixels::Gray8));
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    EXPECT_STREQ(error.what(), "The PNG encoder failed: a PNG holds at least one pixel, and this picture is 0 x 5");
  }
}

}  // namespace
