// The GIF writer's still pictures, read back by giflib: every gray level through the palette, and the
// comment that carries the settings, which the program's own reader must find too.
#include <optional>
#include <string>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/gif_decode.h"
#include "fuzz/gray_cases.h"
#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/gif/gif_encoder.h"
#include "picture/picture_file.h"

namespace fuzzing {

// Checks the written file twice: DecodeGif gives the pixels and the comment as giflib sees them,
// then ReadGifSettingsText has to find the same text in the same bytes.
void GifRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const std::string comment = c.Text();
  int width = 0, height = 0;
  // At most 65536 pixels, so a picture 1024 wide is no more than 64 high.
  GraySizeOf(c, std::size_t{1} << 16, width, height);
  const heightfield::GrayPicture picture = GrayPictureOf(c, width, height);
  const std::string what = "a GIF of " + std::to_string(width) + " x " + std::to_string(height);

  QByteArray gif;
  QBuffer buffer(&gif);
  buffer.open(QIODevice::WriteOnly);
  WritePicture(picture, FileFormat::Gif, comment, buffer);
  const DecodedGif decoded = DecodeGif(reinterpret_cast<const std::uint8_t*>(gif.constData()),
                                       static_cast<std::size_t>(gif.size()), what);
  // Comes before images[0] is used, so a file without images is reported instead of indexed.
  Require(decoded.width == width && decoded.height == height && decoded.images.size() == 1,
          what + ": read back as " + std::to_string(decoded.images.size()) + " images of " +
              std::to_string(decoded.width) + " x " + std::to_string(decoded.height));
  RequireSame(decoded.images[0], picture, what);
  Require(CommentOf(decoded.images[0]) == comment, what + ": the comment is not the settings text");
  // A second buffer, since the first one was opened for writing only.
  QBuffer device;
  device.setData(gif);
  device.open(QIODevice::ReadOnly);
  // An empty comment must come back as no text at all, not as an empty string.
  Require(ReadGifSettingsText(device) == (comment.empty() ? std::nullopt : std::optional(comment)),
          what + ": ReadGifSettingsText read another text than giflib");
}

}  // namespace fuzzing
