/*
 * Holds the EXR writer and the settings reader to OpenEXR itself. Samples are encoded into memory,
 * then the bytes go through a temporary file to OpenEXR's reader, or are compared with what the
 * library writes on one thread. The later tests read back the settings text, corrupt the header by
 * hand and check the wording of each refusal. The two helpers that call OpenEXR go through a
 * folder that is deleted when they return, so they hand back copies and no paths.
 */
#include "picture/exr_encoder.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <sys/resource.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "picture/picture_file_error.h"
#include "tests/picture/encoder_test_support.h"

namespace {

// Only the pointer to the samples is passed on, so the vector must hold width * height floats.
// Whatever the writer throws passes through to the test.
QByteArray EncodeExr(const std::vector<float>& samples, int width, int height, std::string_view text = {}) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteFloatExr({width, height, samples.data()}, text, buffer);
  return bytes;
}

// The file OpenEXR writes by itself, on the calling thread alone, for the samples and the header the
// encoder writes without a settings text.
QByteArray WrittenByOpenExrAlone(const std::vector<float>& samples, int width, int height) {
  QTemporaryDir folder;
  const QString path = folder.filePath("alone.exr");
  {
    // The inner scope matters: OpenEXR fills in the table of block offsets when the OutputFile is
    // destroyed, so the file must be closed before it is read back below.
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.toLocal8Bit().constData(), header, 0);
    Imf::FrameBuffer frame;
    // Slice takes a non-const char pointer for reading and writing alike, hence the casts; writing
    // only reads the samples. The strides are in bytes: at a width of 7, 4 from pixel to pixel and
    // 28 from row to row.
    frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(samples.data())),
                                 sizeof(float), sizeof(float) * static_cast<std::size_t>(width)));
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// What OpenEXR's own reader finds in a file: the header and the "Y" samples.
struct ExrContents {
  Imf::Header header;
  std::vector<float> samples;
};

ExrContents ReadWithOpenExr(const QByteArray& bytes) {
  QTemporaryDir folder;
  const QString path = folder.filePath("read.exr");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  // Closing flushes the bytes to disk, since OpenEXR opens the file again by its path.
  file.close();
  Imf::InputFile input(path.toLocal8Bit().constData());
  ExrContents c{input.header(), {}};
  // The corners of a data window are inclusive, hence the + 1: a picture 7 wide runs from 0 to 6.
  const Imath::Box2i window = input.header().dataWindow();
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  // Filled with 42 first, so that a sample the reader left alone does not pass for a zero.
  c.samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 42.0f);
  Imf::FrameBuffer frame;
  // The base address stands for pixel (0, 0), so this fits files whose data window starts there;
  // another origin would need the pointer shifted.
  frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(c.samples.data()), sizeof(float),
                               sizeof(float) * static_cast<std::size_t>(width)));
  input.setFrameBuffer(frame);
  input.readPixels(window.min.y, window.max.y);
  return c;
}

TEST(ExrEncoderTest, EveryFloatComesBackAsBitsInOneZipCompressedChannel) {
  // 1 x 1; odd sizes; heights that are not whole ZIP blocks of 16 rows; a picture handed to the library
  // in runs of several blocks a thread.
  const struct {
    // None of these heights is a multiple of 16: 17 is a block and one row, 131 is eight blocks
    // and 3 rows, 1501 is 93 blocks and 13 rows.
    int width, height;
  } sizes[] = {{1, 1}, {7, 300}, {300, 7}, {1000, 131}, {1000, 70}, {5000, 17}, {999, 1501}};
  for (const auto size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::vector<float> samples = FloatSamples(size.width, size.height);
    const QByteArray bytes = EncodeExr(samples, size.width, size.height);
    const ExrContents c = ReadWithOpenExr(bytes);
    EXPECT_EQ(c.header.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(c.header.dataWindow(), Imath::Box2i({0, 0}, {size.width - 1, size.height - 1}));
    EXPECT_EQ(c.header.displayWindow(), c.header.dataWindow());
    std::vector<std::string> channels;
    for (auto i = c.header.channels().begin(); i != c.header.channels().end(); ++i) {
      channels.push_back(i.name());
      EXPECT_EQ(i.channel().type, Imf::FLOAT);
    }
    EXPECT_EQ(channels, std::vector<std::string>{"Y"});
    // Plain float equality would call a NaN different from itself and -0.0 equal to 0.0, so both
    // sides go through Bits first.
    EXPECT_EQ(Bits(c.samples), Bits(samples));
    EXPECT_EQ(EncodeExr(samples, size.width, size.height), bytes);
    // The blocks compressed on the library's threads are the blocks it compresses alone, in the same places.
    EXPECT_TRUE(bytes == WrittenByOpenExrAlone(samples, size.width, size.height)) << "not the bytes of one thread";
  }
}

TEST(ExrEncoderTest, TheSettingsTextIsAStringAttributeAndNothingElseVaries) {
  const std::vector<float> samples = FloatSamples(4, 3);
  // The last text holds a NUL, so its length is given; without the 3 the string would end after
  // "a".
  for (const std::string& text : {std::string("waves = 4\n"), std::string("# Réglages — 波の高さ ✓\nname = \"ü\"\n"),
                                  std::string(100000, 'w'), std::string("a\0b", 3)}) {
    QByteArray bytes = EncodeExr(samples, 4, 3, text);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadExrSettingsText(buffer), text);
    const ExrContents c = ReadWithOpenExr(bytes);
    // The result is null when the attribute is missing or has another type, so the check below
    // must stop the test before the value is read.
    const auto* attribute = c.header.findTypedAttribute<Imf::StringAttribute>(kExrSettingsAttribute);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->value(), text);
    // The attributes every EXR file needs, the settings, and nothing that could differ between runs.
    std::set<std::string> names;
    for (auto i = c.header.begin(); i != c.header.end(); ++i) names.insert(i.name());
    EXPECT_EQ(names, (std::set<std::string>{"channels", "compression", "dataWindow", "displayWindow", "lineOrder",
                                            "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth",
                                            kExrSettingsAttribute}));
  }
  // With no text the reader answers nullopt, which callers can tell from an empty string.
  QByteArray plain = EncodeExr(samples, 4, 3);
  QBuffer buffer(&plain);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadExrSettingsText(buffer), std::nullopt);
}

// The largest memory this process has held, in bytes.
long PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
  // so only growth between two calls says anything.
  return usage.ru_maxrss * 1024;
}

TEST(ExrEncoderTest, AHeaderThatClaimsMoreThanTheFileHoldsIsRefusedWithoutTakingTheMemory) {
  const QByteArray good = EncodeExr(FloatSamples(4, 3), 4, 3, "size = \"4\"\n");
  // An attribute is stored as its name, a NUL, its type name, a NUL, a 4-byte little-endian size
  // and the value, so the size field begins right after this pattern.
  const QByteArray settings = QByteArray(kExrSettingsAttribute) + '\0' + "string" + '\0';
  const qsizetype sizeAt = good.indexOf(settings) + settings.size();
  // indexOf gives -1 when the pattern is not there, which would make sizeAt one less than the
  // pattern's length and the edits below hit the wrong bytes.
  ASSERT_GT(sizeAt, settings.size());
  QByteArray huge = good;  // the settings text said to be 2 GiB long
  huge.replace(sizeAt, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
  QByteArray negative = good;
  // Read as a signed 32-bit number, four FF bytes are -1.
  negative.replace(sizeAt, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
  // The magic number and the version take 8 bytes; the long name goes in where the first
  // attribute's name begins.
  const QByteArray longName = good.left(8) + QByteArray(32, 'x') + '\0' + good.mid(8);  // 31 bytes at most
  // Taken once the damaged files are built, so that their own memory is not counted against the
  // reader.
  const long before = PeakBytes();
  for (const auto& [bytes, says] : {std::pair{huge, "an attribute is larger than the file"},
                                    std::pair{negative, "an attribute is larger than the file"},
                                    std::pair{good.left(sizeAt + 2), "it ends inside its header"},
                                    std::pair{good.left(20), "it ends inside its header"},
                                    std::pair{longName, "a name in its header is too long"}}) {
    SCOPED_TRACE(says);
    QByteArray content = bytes;
    QBuffer reader(&content);
    reader.open(QIODevice::ReadOnly);
    try {
      ReadExrSettingsText(reader);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const PictureFileError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("The EXR file cannot be read: ") + says);
    }
  }
  EXPECT_LT(PeakBytes() - before, 64L << 20);
}

TEST(ExrEncoderTest, AnEmptyPictureIsRefusedAndWhatIsNoExrCannotBeRead) {
  QBuffer device;
  device.open(QIODevice::ReadWrite);
  try {
    WriteFloatExr({0, 4, nullptr}, {}, device);
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    // rfind with position 0 can match only at the start, so this compares the prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(std::string(error.what()).rfind("The EXR encoder failed: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(device.size(), 0);

  // The first four bytes are the EXR magic number, so the refusal has to come from what follows
  // them.
  QByteArray notExr("v/1\x01 this is not an EXR file");
  QBuffer reader(&notExr);
  reader.open(QIODevice::ReadOnly);
  try {
    ReadExrSettingsText(reader);
    FAIL() << "no error";
  } catch (const PictureFileError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("The EXR file cannot be read: ", 0), 0u) << error.what();
  }
}

}  // namespace
