/*
 * Builds whole GIF and BMP files in memory as byte arrays. The GIF goes through giflib, which
 * hands its output to AppendToByteArray piece by piece; the BMP is laid out by hand, its header
 * fields through PutLittleEndian and then its pixels. An encoder failure leaves as
 * PictureFileError, so the caller gets a complete file or none.
 */
#include "app/gray_encoders.h"

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/picture_file.h"

namespace {

// giflib's write callback: UserData is the array given to EGifOpen. Returning fewer bytes than
// count would tell giflib that the write failed.
int AppendToByteArray(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), count);
  return count;
}

[[noreturn]] void ThrowGifError(int code) {
  throw PictureFileError(std::string("GIF encoder failed: ") + GifErrorString(code));
}

// Lowest byte first on any machine, as shifts do not depend on memory order: 3780 is 0x0EC4, so
// four bytes give C4 0E 00 00.
void PutLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

}  // namespace

QByteArray EncodeGrayGif(const heightfield::GrayPicture& picture) {
  // Everything that can throw is made before the giflib handle exists, so the handle is always closed.
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> palette(GifMakeMapObject(256, nullptr),
                                                                     GifFreeMapObject);
  if (!palette) ThrowGifError(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (int level = 0; level < 256; ++level) {
    const auto g = static_cast<GifByteType>(level);
    palette->Colors[level] = GifColorType{g, g, g};
  }
  std::vector<GifPixelType> row(static_cast<std::size_t>(picture.width()));
  QByteArray out;

  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToByteArray, &error);
  if (!gif) ThrowGifError(error);
  // Asks for GIF89a; it has to come before the screen descriptor, since that call writes the
  // signature.
  EGifSetGifVersion(gif, true);
  bool written = EGifPutScreenDesc(gif, picture.width(), picture.height(), 256, 0, palette.get()) == GIF_OK &&
                 EGifPutImageDesc(gif, 0, 0, picture.width(), picture.height(), false, nullptr) == GIF_OK;
  for (int y = 0; written && y < picture.height(); ++y) {
    // EGifPutLine takes writable pixels and may mask them in place, so it gets a copy and the
    // picture stays const.
    std::memcpy(row.data(), picture.data() + static_cast<std::size_t>(y) * row.size(), row.size());
    written = EGifPutLine(gif, row.data(), picture.width()) == GIF_OK;
  }
  // Read before EGifCloseFile, which frees the handle. The write error is thrown ahead of a close
  // error, as it came first.
  const int writeError = written ? 0 : gif->Error;
  int closeError = 0;
  const bool closed = EGifCloseFile(gif, &closeError) == GIF_OK;  // frees the handle either way
  if (!written) ThrowGifError(writeError);
  if (!closed) ThrowGifError(closeError);
  return out;
}

QByteArray EncodeBmp32(const QImage& image) {
  const auto width = static_cast<std::uint32_t>(image.width());
  const auto height = static_cast<std::uint32_t>(image.height());
  constexpr std::uint32_t kHeaderSize = 14 + 40;
  // Counted in 64 bits so that the product cannot wrap before the check, as the file's size field
  // has only 32. A 2 x 2 image has 16 pixel bytes and makes a 70-byte file; rows of four-byte
  // pixels need no padding.
  const std::uint64_t pixelBytes = std::uint64_t{width} * height * 4;
  if (kHeaderSize + pixelBytes > 0xFFFFFFFFu) throw PictureFileError("The picture is too large for a BMP file");
  QByteArray out;
  out.reserve(static_cast<qsizetype>(kHeaderSize + pixelBytes));
  // BITMAPFILEHEADER
  out.append("BM", 2);
  PutLittleEndian(out, static_cast<std::uint32_t>(kHeaderSize + pixelBytes), 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, kHeaderSize, 4);
  // BITMAPINFOHEADER: uncompressed, 32 bits per pixel, 96 dpi (3780 pixels a metre)
  PutLittleEndian(out, 40, 4);
  PutLittleEndian(out, width, 4);
  PutLittleEndian(out, height, 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, 32, 2);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(pixelBytes), 4);
  PutLittleEndian(out, 3780, 4);
  PutLittleEndian(out, 3780, 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, 0, 4);
  // Rows bottom-up; each pixel blue, green, red and a zero byte, which is what Format_RGB32 holds in
  // memory on a little-endian machine but for its 0xFF alpha byte.
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      const char bgrx[4] = {static_cast<char>(qBlue(p)), static_cast<char>(qGreen(p)), static_cast<char>(qRed(p)), 0};
      out.append(bgrx, 4);
    }
  }
  return out;
}
