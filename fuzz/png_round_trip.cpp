// The PNG writer's pictures of every kind of pixels, in blocks of any number of rows, deflated for size or
// for speed, read back by libpng. The 8-bit gray picture goes through the still outputs' own entry.
#include <string>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/png_cases.h"
#include "fuzz/png_decode.h"
#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "heightfield/gray_picture.h"
#include "picture/picture_file.h"
#include "picture/png/png_encoder.h"

namespace fuzzing {
namespace {

QByteArray Written(const PngPicture& picture, const std::string& settingsText, const PngTuning& tuning) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (picture.pixels == PngPixels::Gray8) {
    heightfield::GrayPicture gray(picture.width, picture.height, 0);
    std::copy(picture.bytes.begin(), picture.bytes.end(), gray.data());
    WritePicture(gray, FileFormat::Png, settingsText, buffer, nullptr, kJpegQuality, tuning);
  } else {
    WritePng(picture.Rows(), settingsText, buffer, nullptr, tuning);
  }
  return bytes;
}

}  // namespace

void PngRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const PngPixels pixels = PixelsOf(c);
  PngTuning tuning;
  tuning.rowsPerBlock = c.Between(0, 64);  // 0: the default, one block for any picture here
  tuning.forSpeed = c.Flag();
  tuning.threads = c.Between(1, 3);
  const std::string settingsText = c.Text();
  int width = 0, height = 0;
  PngSizeOf(c, pixels, std::size_t{1} << 17, width, height);
  const PngPicture picture = PngPictureOf(c, width, height, pixels);

  const std::string what = "a PNG in blocks of " + std::to_string(tuning.rowsPerBlock) + " rows" +
                           (tuning.forSpeed ? ", for speed," : "") + " on " + std::to_string(tuning.threads) + " threads";
  const QByteArray png = Written(picture, settingsText, tuning);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.constData());
  RequireSame(DecodePng(bytes, static_cast<std::size_t>(png.size()), what), picture, settingsText, what);

  // The bytes depend on the blocks, never on the threads that deflated them.
  if (tuning.threads > 1) {
    PngTuning oneThread = tuning;
    oneThread.threads = 1;
    Require(Written(picture, settingsText, oneThread) == png, what + ": other bytes than on one thread");
  }
  // Our own reader of the settings finds what libpng found.
  QBuffer buffer;
  buffer.setData(png);
  buffer.open(QIODevice::ReadOnly);
  const std::optional<std::string> read = ReadPngSettingsText(buffer);
  Require(settingsText.empty() ? !read : read == settingsText, what + ": ReadPngSettingsText read another text");
}

}  // namespace fuzzing
