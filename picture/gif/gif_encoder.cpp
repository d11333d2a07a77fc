/*
 * Writes a still gray picture through one GifWriting, in the order screen, comment, image,
 * trailer, and reads the comment back without decoding pixels. The reader walks the blocks in file
 * order and must consume each to its exact end, or the next introducer byte is taken from the
 * middle of a block.
 */
#include "picture/gif/gif_encoder.h"

#include <string>

#include "picture/device_read.h"
#include "picture/gif/gif_writing.h"
#include "picture/picture_file_error.h"

void WriteGrayGif(const heightfield::GrayPicture& picture, std::string_view comment, QIODevice& device,
                  const work::ProgressObserver* observer) {
  gif_writing::GifWriting gif(device);
  gif.PutScreen(picture.width(), picture.height());
  if (!comment.empty()) gif.PutComment(std::string(comment));
  if (observer) {
    // CodeImage first asks after 64 rows, so without this check a picture of 64 rows or fewer
    // could not be cancelled.
    if (observer->CancelRequested()) throw work::Cancelled();
    observer->Progress(0, picture.height());
  }
  gif.PutImage(picture, observer, 0, picture.height());
  gif.Close();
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
  // A palette holds 2 to the power of the low three bits plus one, at 3 bytes each: 7 there means
  // 256 entries, 768 bytes to skip.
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
