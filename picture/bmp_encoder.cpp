/*
 * Builds the 54-byte header in memory, then expands the gray rows into blue, green and red bytes,
 * last row first, and hands both to WriteAll. Sizes are worked out in 64 bits and held against the
 * format's 32-bit limit before anything is narrowed or written. The row size, padding included, is
 * shared by the size check, the header and the pixel loop, so the three must stay in step.
 */
#include "picture/bmp_encoder.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "picture/device_write.h"
#include "picture/picture_file_error.h"

namespace {

constexpr std::uint32_t kHeaderBytes = 14 + 40;  // BITMAPFILEHEADER and BITMAPINFOHEADER
constexpr std::uint64_t kLargestFile = 0xFFFFFFFFu;
// 96 pixels an inch, in pixels a metre.
constexpr std::uint32_t kPixelsPerMetre = 3780;

std::uint64_t RowBytes(int width, BmpDepth depth) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * (static_cast<unsigned>(depth) / 8);
  // Rounds up to a multiple of four: 5 pixels at 24 bits take 15 bytes, and (15 + 3) with its low
  // two bits cleared is 16.
  return (bytes + 3) & ~std::uint64_t{3};
}

void PutLittleEndian(std::vector<char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

}  // namespace

std::uint64_t BmpFileBytes(int width, int height, BmpDepth depth) {
  return kHeaderBytes + RowBytes(width, depth) * static_cast<std::uint64_t>(std::max(height, 0));
}

int LargestBmpSide(BmpDepth depth) {
  // Counts up one side at a time, which is slow but here runs only to word an error. At 32 bits it
  // stops at 32767, since 32768 x 32768 x 4 is already 2^32.
  int side = 1;
  while (BmpFileBytes(side + 1, side + 1, depth) <= kLargestFile) ++side;
  return side;
}

void RequireBmpFits(const heightfield::GrayPicture& picture, BmpDepth depth) {
  if (BmpFileBytes(picture.width(), picture.height(), depth) <= kLargestFile) return;
  throw PictureFileError("The picture is too large for a BMP file: a " + std::to_string(static_cast<int>(depth)) +
                         "-bit BMP holds at most " + std::to_string(LargestBmpSide(depth)) + " x " +
                         std::to_string(LargestBmpSide(depth)) + " pixels");
}

void WriteBmp(const heightfield::GrayPicture& picture, BmpDepth depth, QIODevice& device,
              const work::ProgressObserver* observer) {
  RequireBmpFits(picture, depth);
  const int width = picture.width();
  const int height = picture.height();
  const std::uint64_t rowBytes = RowBytes(width, depth);
  // The narrowing loses nothing, and neither does adding kHeaderBytes below, because
  // RequireBmpFits has passed.
  const auto pixelBytes = static_cast<std::uint32_t>(rowBytes * static_cast<std::uint64_t>(height));

  std::vector<char> header;
  header.reserve(kHeaderBytes);
  header.push_back('B');
  header.push_back('M');
  PutLittleEndian(header, kHeaderBytes + pixelBytes, 4);
  PutLittleEndian(header, 0, 4);
  PutLittleEndian(header, kHeaderBytes, 4);
  PutLittleEndian(header, 40, 4);
  PutLittleEndian(header, static_cast<std::uint32_t>(width), 4);
  PutLittleEndian(header, static_cast<std::uint32_t>(height), 4);  // positive: rows bottom-up
  PutLittleEndian(header, 1, 2);
  PutLittleEndian(header, static_cast<std::uint32_t>(depth), 2);
  PutLittleEndian(header, 0, 4);  // uncompressed
  PutLittleEndian(header, pixelBytes, 4);
  PutLittleEndian(header, kPixelsPerMetre, 4);
  PutLittleEndian(header, kPixelsPerMetre, 4);
  PutLittleEndian(header, 0, 4);
  PutLittleEndian(header, 0, 4);
  WriteAll(device, header.data(), static_cast<qint64>(header.size()));

  // Rows go out in blocks of about 4 MiB: few system calls, little memory.
  const std::size_t rowsPerBlock = std::max<std::size_t>(1, (std::size_t{4} << 20) / std::max<std::uint64_t>(rowBytes, 1));
  std::vector<char> block;
  const int channels = static_cast<int>(depth) / 8;
  // The inner loop moves y, so each turn of this one goes on at the row where the last block
  // stopped.
  for (int y = height - 1; y >= 0;) {
    if (observer && observer->CancelRequested()) throw work::Cancelled();
    // Zeroing the block anew sets the row padding and the fourth byte of 32-bit pixels, which the
    // loop below never writes. The last block is cut to the y + 1 rows that remain.
    block.assign(static_cast<std::size_t>(rowBytes) * std::min<std::size_t>(rowsPerBlock, static_cast<std::size_t>(y) + 1), 0);
    char* out = block.data();
    std::size_t rows = 0;
    for (; rows < rowsPerBlock && y >= 0; ++rows, --y) {
      const std::uint8_t* line = picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      char* pixel = out;
      for (int x = 0; x < width; ++x, pixel += channels) {
        const char g = static_cast<char>(line[x]);
        pixel[0] = g;
        pixel[1] = g;
        pixel[2] = g;  // a fourth byte, at 32 bits, stays 0
      }
      out += rowBytes;
    }
    WriteAll(device, block.data(), static_cast<qint64>(rows * rowBytes));
    // y is now the next row to write: of 10 rows, after 4 are written y is 5, and 10 - 1 - 5 gives
    // 4.
    if (observer) observer->Progress(height - 1 - y, height);
  }
}
