/*
 * Writes 16-bit samples through the raw encoder into memory and checks the bytes, first against a
 * short literal, then sample by sample on a picture spanning several blocks.
 */
#include "picture/raw16_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include <QBuffer>

#include "tests/picture/encoder_test_support.h"

namespace {

QByteArray EncodeRaw16(const std::vector<std::uint16_t>& samples, int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteRaw16({width, height, samples.data()}, buffer);
  return bytes;
}

TEST(Raw16EncoderTest, SamplesAreLittleEndianRowsFromTheTopWithoutAHeader) {
  const std::vector<std::uint16_t> samples = {0x0000, 0x8000, 0xFFFF, 0x1234, 0x00FF, 0xFF00};
  // The length 12 is given because the bytes begin with a zero, which would otherwise end the
  // literal; 0x1234 comes out as 34 12.
  EXPECT_EQ(EncodeRaw16(samples, 3, 2), QByteArray("\x00\x00\x00\x80\xFF\xFF\x34\x12\xFF\x00\x00\xFF", 12));
  EXPECT_EQ(EncodeRaw16(samples, 0, 0), QByteArray());
}

TEST(Raw16EncoderTest, ManyBlocksAndAShortLastOneHoldEverySample) {
  // 4000 samples a row: 131 rows in a 1 MiB block, so 300 rows end in a short one.
  const int width = 4000, height = 300;
  const std::vector<std::uint16_t> samples = Samples16(width, height);
  const QByteArray bytes = EncodeRaw16(samples, width, height);
  // Stops here on a wrong size, so the indexing below stays in range.
  ASSERT_EQ(bytes.size(), 2 * width * height);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Unsigned, since a negative char would fill the high bits when the halves are joined.
    const auto low = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i)]);
    const auto high = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i + 1)]);
    ASSERT_EQ(low | high << 8, samples[i]) << "sample " << i;
  }
}

}  // namespace
