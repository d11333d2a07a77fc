// The BMP writer's 24-bit (".bmp") and 32-bit (the encoders' default) pictures, read back here by the
// format's rules: the headers, rows bottom-up padded to four bytes, each pixel blue, green, red (and a
// zero byte) of its gray, and no byte of padding that is not zero.
#include <string>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/gray_cases.h"
#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/bmp_encoder.h"
#include "picture/picture_file.h"

namespace fuzzing {
namespace {

// Starts at the highest byte and shifts it up as the lower ones follow, so the hex bytes 36 00 00
// 00 give 54. The cast to unsigned char keeps a byte above 127 from being sign-extended over the
// bits already gathered.
std::uint32_t LittleEndian(const QByteArray& bytes, qsizetype at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Headers are checked before pixels: the loops at the end index the file with no bounds checks of
// their own and rely on its length having been matched to stride and height.
void RequireRead(const QByteArray& bmp, const heightfield::GrayPicture& picture, int bits, const std::string& what) {
  constexpr qsizetype kHeaders = 14 + 40;
  Require(bmp.size() >= kHeaders && bmp.startsWith("BM"), what + ": no BMP headers");
  const auto width = static_cast<qsizetype>(picture.width()), height = static_cast<qsizetype>(picture.height());
  // Rounds a row up to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const qsizetype stride = (width * bits / 8 + 3) / 4 * 4;
  Require(LittleEndian(bmp, 2, 4) == static_cast<std::uint32_t>(bmp.size()) && bmp.size() == kHeaders + stride * height,
          what + ": a file of " + std::to_string(bmp.size()) + " bytes says it has " + std::to_string(LittleEndian(bmp, 2, 4)));
  Require(static_cast<std::uint64_t>(bmp.size()) == BmpFileBytes(picture.width(), picture.height(), static_cast<BmpDepth>(bits)),
          what + ": not the size BmpFileBytes promised");
  Require(LittleEndian(bmp, 10, 4) == kHeaders && LittleEndian(bmp, 14, 4) == 40, what + ": not the headers of 14 and 40 bytes");
  // The format marks top-down rows by a negative height, which reads here as a large unsigned
  // number and so fails the comparison.
  Require(LittleEndian(bmp, 18, 4) == static_cast<std::uint32_t>(width) && LittleEndian(bmp, 22, 4) == static_cast<std::uint32_t>(height),
          what + ": another size, or rows top-down");
  Require(LittleEndian(bmp, 26, 2) == 1 && LittleEndian(bmp, 28, 2) == static_cast<std::uint32_t>(bits) &&
              LittleEndian(bmp, 30, 4) == 0,
          what + ": not one plane of uncompressed pixels of " + std::to_string(bits) + " bits");
  const int pixelBytes = bits / 8;
  for (qsizetype y = 0; y < height; ++y) {
    // Picture row 0 is the file's last: of 3 rows, it starts two strides past the headers.
    const qsizetype row = kHeaders + (height - 1 - y) * stride;
    for (qsizetype x = 0; x < width; ++x) {
      // Cast to char, as the file's bytes are held, so that grays above 127 compare equal whether
      // or not char is signed.
      const auto gray = static_cast<char>(picture.at(static_cast<int>(x), static_cast<int>(y)));
      const qsizetype at = row + x * pixelBytes;
      if (bmp[at] != gray || bmp[at + 1] != gray || bmp[at + 2] != gray || (bits == 32 && bmp[at + 3] != 0))
        Fail(what + ": pixel " + std::to_string(x) + ", " + std::to_string(y) + " differs");
    }
    // At 32 bits a row fills its stride, so this loop has nothing to check.
    for (qsizetype at = row + width * pixelBytes; at < row + stride; ++at)
      if (bmp[at] != 0) Fail(what + ": row " + std::to_string(y) + " is padded with other bytes than zero");
  }
}

}  // namespace

void BmpRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const bool own = c.Flag();
  int width = 0, height = 0;
  GraySizeOf(c, std::size_t{1} << 16, width, height);
  const heightfield::GrayPicture picture = GrayPictureOf(c, width, height);
  // Has to agree with the format passed to WritePicture, since RequireRead derives the stride and
  // the expected header from it.
  const int bits = own ? 24 : 32;
  QByteArray bmp;
  QBuffer buffer(&bmp);
  buffer.open(QIODevice::WriteOnly);
  WritePicture(picture, own ? FileFormat::Bmp : FileFormat::CodecBmp, {}, buffer);
  RequireRead(bmp, picture, bits, "a " + std::to_string(bits) + "-bit BMP of " + std::to_string(width) + " x " + std::to_string(height));
}

}  // namespace fuzzing
