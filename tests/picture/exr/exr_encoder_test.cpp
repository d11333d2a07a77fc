#include "picture/exr/exr_encoder.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <sys/resource.h>

#include <bit>
#include <cstdint>
#include <random>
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

QByteArray EncodeExr(const std::vector<float>& samples, int width, int height, std::string_view text = {}) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteFloatExr({width, height, samples.data()}, text, buffer);
  return bytes;
}

std::uint64_t LittleEndianAt(const QByteArray& bytes, qsizetype at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

int BlockCount(int height) { return (height + 15) / 16; }

// Where the header of a file of `blocks` blocks ends, with the 0 that closes it: the table of block
// offsets starts there, and its first entry points just past the table. -1 when no place fits.
qsizetype HeaderLength(const QByteArray& bytes, int blocks) {
  for (qsizetype at = 8; at + 8 <= bytes.size(); ++at)
    if (LittleEndianAt(bytes, at, 8) == static_cast<std::uint64_t>(at) + 8u * static_cast<std::uint64_t>(blocks))
      return at;
  return -1;
}

// The magic number, version and header OpenEXR itself writes for the header the encoder writes.
QByteArray HeaderWrittenByOpenExr(int width, int height, std::string_view text) {
  QTemporaryDir folder;
  const QString path = folder.filePath("library.exr");
  {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    if (!text.empty()) header.insert(kExrSettingsAttribute, Imf::StringAttribute(std::string(text)));
    std::vector<float> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    Imf::OutputFile file(path.toLocal8Bit().constData(), header, 0);
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(samples.data()), sizeof(float),
                                 sizeof(float) * static_cast<std::size_t>(width)));
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  return bytes.left(HeaderLength(bytes, BlockCount(height)));
}

// The data sizes of the blocks, found through the table of offsets, which must point at the blocks of
// increasing y in order, each right after the one before, the last ending the file.
std::vector<std::uint64_t> BlockSizes(const QByteArray& bytes, int height) {
  const int blocks = BlockCount(height);
  const qsizetype tableAt = HeaderLength(bytes, blocks);
  if (tableAt < 0) {
    ADD_FAILURE() << "no table of block offsets";
    return {};
  }
  std::vector<std::uint64_t> sizes;
  auto next = static_cast<std::uint64_t>(tableAt) + 8u * static_cast<std::uint64_t>(blocks);
  for (int block = 0; block < blocks; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(LittleEndianAt(bytes, tableAt + 8 * block, 8), next);
    if (next + 8 > static_cast<std::uint64_t>(bytes.size())) {
      ADD_FAILURE() << "past the end of the file";
      return sizes;
    }
    EXPECT_EQ(LittleEndianAt(bytes, static_cast<qsizetype>(next), 4), static_cast<std::uint64_t>(16 * block));
    sizes.push_back(LittleEndianAt(bytes, static_cast<qsizetype>(next) + 4, 4));
    next += 8 + sizes.back();
  }
  EXPECT_EQ(next, static_cast<std::uint64_t>(bytes.size()));
  return sizes;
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
  file.close();
  Imf::InputFile input(path.toLocal8Bit().constData());
  ExrContents c{input.header(), {}};
  const Imath::Box2i window = input.header().dataWindow();
  const int width = window.max.x - window.min.x + 1;
  const int height = window.max.y - window.min.y + 1;
  c.samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 42.0f);
  Imf::FrameBuffer frame;
  frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(c.samples.data()), sizeof(float),
                               sizeof(float) * static_cast<std::size_t>(width)));
  input.setFrameBuffer(frame);
  input.readPixels(window.min.y, window.max.y);
  return c;
}

TEST(ExrEncoderTest, EveryFloatComesBackAsBitsInOneZipCompressedChannel) {
  // 1 x 1; odd sizes; heights that are not whole ZIP blocks of 16 rows; several blocks a piece; rows wider
  // than a piece.
  const struct {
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
    EXPECT_EQ(c.header.lineOrder(), Imf::INCREASING_Y);
    std::vector<std::string> channels;
    for (auto i = c.header.channels().begin(); i != c.header.channels().end(); ++i) {
      channels.push_back(i.name());
      EXPECT_EQ(i.channel().type, Imf::FLOAT);
    }
    EXPECT_EQ(channels, std::vector<std::string>{"Y"});
    EXPECT_EQ(Bits(c.samples), Bits(samples));
    // OpenEXR's reader rebuilds a table of zeros by itself: the table is checked here.
    EXPECT_EQ(BlockSizes(bytes, size.height).size(), static_cast<std::size_t>(BlockCount(size.height)));
    EXPECT_TRUE(bytes.left(HeaderLength(bytes, BlockCount(size.height))) ==
                HeaderWrittenByOpenExr(size.width, size.height, {}));
    EXPECT_TRUE(EncodeExr(samples, size.width, size.height) == bytes) << "not the same bytes twice";
  }
}

TEST(ExrEncoderTest, BlocksThatDoNotCompressAreStoredAsTheyAre) {
  // Random bits in the first block and the last (short) one, smooth heights in the middle one.
  constexpr int kWidth = 300, kHeight = 40;
  std::vector<float> samples(kWidth * kHeight);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t y = i / kWidth;
    const auto bits = static_cast<std::uint32_t>(random());
    samples[i] = y >= 16 && y < 32 ? static_cast<float>(i % kWidth) * 0.25f : std::bit_cast<float>(bits);
  }
  const QByteArray bytes = EncodeExr(samples, kWidth, kHeight);
  const std::vector<std::uint64_t> blocks = BlockSizes(bytes, kHeight);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], 16u * kWidth * 4);
  EXPECT_LT(blocks[1], 16u * kWidth * 4 / 10);
  EXPECT_EQ(blocks[2], 8u * kWidth * 4);
  EXPECT_EQ(Bits(ReadWithOpenExr(bytes).samples), Bits(samples));
}

TEST(ExrEncoderTest, LargeBlocksAreStoredRunCodedOrDeflatedAsTheirTrialSays) {
  // Rows wide enough for the trial: random bits with one sample in 32 a zero (a few per cent to save) in
  // the first block; random bits on the left and zeros on the right (half to save, all of it in runs) in
  // the second; a ramp (most of it to save, little of it in runs) in the third.
  constexpr int kWidth = 4096, kHeight = 48;
  std::vector<float> samples(kWidth * kHeight);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t x = i % kWidth, y = i / kWidth;
    const auto bits = static_cast<std::uint32_t>(random());
    if (y >= 32) {
      samples[i] = static_cast<float>(x) * 0.25f + static_cast<float>(y);
      continue;
    }
    const bool zero = y < 16 ? x % 32 == 0 : x >= kWidth / 2;
    samples[i] = zero ? 0.0f : std::bit_cast<float>(bits);
  }
  const QByteArray bytes = EncodeExr(samples, kWidth, kHeight);
  const std::vector<std::uint64_t> blocks = BlockSizes(bytes, kHeight);
  ASSERT_EQ(blocks.size(), 3u);
  constexpr std::uint64_t kRaw = 16u * kWidth * 4;
  EXPECT_EQ(blocks[0], kRaw) << "a block that saves a few per cent is stored";
  EXPECT_GT(blocks[1], kRaw / 2) << "the random half is stored";
  EXPECT_LT(blocks[1], kRaw / 2 + kRaw / 100) << "the zeros are coded as runs";
  EXPECT_LT(blocks[2], kRaw / 5) << "a block that deflates far better than its runs is deflated";
  EXPECT_EQ(Bits(ReadWithOpenExr(bytes).samples), Bits(samples));
}

TEST(ExrEncoderTest, TheSettingsTextIsAStringAttributeAndNothingElseVaries) {
  const std::vector<float> samples = FloatSamples(4, 3);
  for (const std::string& text : {std::string("waves = 4\n"), std::string("# Réglages — 波の高さ ✓\nname = \"ü\"\n"),
                                  std::string(100000, 'w'), std::string("a\0b", 3)}) {
    QByteArray bytes = EncodeExr(samples, 4, 3, text);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadExrSettingsText(buffer), text);
    const ExrContents c = ReadWithOpenExr(bytes);
    const auto* attribute = c.header.findTypedAttribute<Imf::StringAttribute>(kExrSettingsAttribute);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->value(), text);
    EXPECT_TRUE(bytes.left(HeaderLength(bytes, 1)) == HeaderWrittenByOpenExr(4, 3, text));
    // The attributes every EXR file needs, the settings, and nothing that could differ between runs.
    std::set<std::string> names;
    for (auto i = c.header.begin(); i != c.header.end(); ++i) names.insert(i.name());
    EXPECT_EQ(names, (std::set<std::string>{"channels", "compression", "dataWindow", "displayWindow", "lineOrder",
                                            "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth",
                                            kExrSettingsAttribute}));
  }
  QByteArray plain = EncodeExr(samples, 4, 3);
  QBuffer buffer(&plain);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  EXPECT_EQ(ReadExrSettingsText(buffer), std::nullopt);
}

// The largest memory this process has held, in bytes.
long PeakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024;
}

TEST(ExrEncoderTest, AHeaderThatClaimsMoreThanTheFileHoldsIsRefusedWithoutTakingTheMemory) {
  const QByteArray good = EncodeExr(FloatSamples(4, 3), 4, 3, "size = \"4\"\n");
  const QByteArray settings = QByteArray(kExrSettingsAttribute) + '\0' + "string" + '\0';
  const qsizetype sizeAt = good.indexOf(settings) + settings.size();
  ASSERT_GT(sizeAt, settings.size());
  QByteArray huge = good;  // the settings text said to be 2 GiB long
  huge.replace(sizeAt, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
  QByteArray negative = good;
  negative.replace(sizeAt, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
  const QByteArray longName = good.left(8) + QByteArray(32, 'x') + '\0' + good.mid(8);  // 31 bytes at most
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
    EXPECT_EQ(std::string(error.what()).rfind("The EXR encoder failed: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(device.size(), 0);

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
