#include "picture/gif/gif_encoder.h"

#include <gif_lib.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "picture/device_read.h"
#include "picture/device_write.h"
#include "picture/gif/gif_output.h"
#include "picture/picture_file_error.h"

namespace {


[[noreturn]] void ThrowGifError(int code) {
  throw PictureFileError(std::string("GIF encoder failed: ") + GifErrorString(code));
}

}  // namespace

void WriteGrayGif(const heightfield::GrayPicture& picture, std::string_view comment, QIODevice& device,
                  const work::ProgressObserver* observer) {
  // Everything that can throw is made before the giflib handle exists, so the handle is always closed.
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> palette(GifMakeMapObject(256, nullptr),
                                                                     GifFreeMapObject);
  if (!palette) ThrowGifError(E_GIF_ERR_NOT_ENOUGH_MEM);
  for (int level = 0; level < 256; ++level) {
    const auto g = static_cast<GifByteType>(level);
    palette->Colors[level] = GifColorType{g, g, g};
  }
  std::vector<GifPixelType> row(static_cast<std::size_t>(picture.width()));
  const std::string commentText(comment);
  GifOutput output{&device, nullptr};

  int error = 0;
  GifFileType* gif = EGifOpen(&output, WriteGifToDevice, &error);
  if (!gif) ThrowGifError(error);
  EGifSetGifVersion(gif, true);
  bool written = EGifPutScreenDesc(gif, picture.width(), picture.height(), 256, 0, palette.get()) == GIF_OK;
  if (written && !commentText.empty()) written = EGifPutComment(gif, commentText.c_str()) == GIF_OK;
  written = written && EGifPutImageDesc(gif, 0, 0, picture.width(), picture.height(), false, nullptr) == GIF_OK;
  bool cancelled = false;
  for (int y = 0; written && y < picture.height(); ++y) {
    // Progress and cancel every 64 rows; a cancel leaves the loop, so the handle is closed before throwing.
    if (observer && y % 64 == 0) {
      if (observer->CancelRequested()) {
        cancelled = true;
        break;
      }
      observer->Progress(y, picture.height());
    }
    std::memcpy(row.data(), picture.data() + static_cast<std::size_t>(y) * row.size(), row.size());
    written = EGifPutLine(gif, row.data(), picture.width()) == GIF_OK;
  }
  const int writeError = written ? 0 : gif->Error;
  int closeError = 0;
  const bool closed = EGifCloseFile(gif, &closeError) == GIF_OK;  // frees the handle either way
  if (cancelled) throw work::Cancelled();
  if (output.failure) std::rethrow_exception(output.failure);
  if (!written) ThrowGifError(writeError);
  if (!closed) ThrowGifError(closeError);
  if (observer) observer->Progress(picture.height(), picture.height());
}

namespace {

// Data sub-blocks: a size byte, that many bytes, until a size of 0.
QByteArray ReadGifSubBlocks(QIODevice& device) {
  QByteArray data;
  for (;;) {
    const int size = Byte(ReadExactly(device, 1, "GIF"), 0);
    if (size == 0) return data;
    data += ReadExactly(device, size, "GIF");
  }
}

}  // namespace

std::optional<std::string> ReadGifSettingsText(QIODevice& device) {
  const QByteArray header = ReadExactly(device, 13, "GIF");  // signature, version, logical screen descriptor
  if (!header.startsWith("GIF8")) return std::nullopt;
  const int flags = Byte(header, 10);
  if (flags & 0x80) ReadExactly(device, 3 * (qint64{1} << ((flags & 7) + 1)), "GIF");
  for (;;) {
    const int introducer = Byte(ReadExactly(device, 1, "GIF"), 0);
    if (introducer == 0x3B) return std::nullopt;  // trailer
    if (introducer == 0x21) {
      const int label = Byte(ReadExactly(device, 1, "GIF"), 0);
      const QByteArray data = ReadGifSubBlocks(device);
      if (label == 0xFE) return data.toStdString();
    } else if (introducer == 0x2C) {
      const QByteArray descriptor = ReadExactly(device, 9, "GIF");
      const int localFlags = Byte(descriptor, 8);
      if (localFlags & 0x80) ReadExactly(device, 3 * (qint64{1} << ((localFlags & 7) + 1)), "GIF");
      ReadExactly(device, 1, "GIF");  // LZW minimum code size
      ReadGifSubBlocks(device);
    } else {
      throw PictureFileError("The GIF file is damaged: an unknown block follows its header");
    }
  }
}
