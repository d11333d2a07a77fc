// Animated GIFs of up to 8 frames, written whole and a frame at a time, read back by giflib: every frame's
// grays, no gray made transparent, the loop that plays forever, and delays that keep to the rate over the
// whole loop.
#include <gif_lib.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/gif_decode.h"
#include "fuzz/gray_cases.h"
#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/gif/animated_gif.h"

namespace fuzzing {
namespace {

// Rates a loop is written at: whole centiseconds a frame, fractions of them, and frames of 0 cs.
constexpr std::array<double, 8> kRates = {25, 30, 1, 29.97, 0.5, 60, 1000, 7.3};

}  // namespace

void AnimatedGifRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const int frameCount = c.Between(1, 8);
  const double rate = kRates[c.Byte() % kRates.size()];
  const std::string comment = c.Text();
  int width = 0, height = 0;
  GraySizeOf(c, std::size_t{1} << 13, width, height);
  std::vector<heightfield::GrayPicture> frames;
  for (int f = 0; f < frameCount; ++f) frames.push_back(GrayPictureOf(c, width, height));
  const std::string what = "an animated GIF of " + std::to_string(frameCount) + " frames of " +
                           std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(rate);

  QByteArray whole;
  {
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    WriteAnimatedGrayGif(frameCount, rate, [&](int f) -> const heightfield::GrayPicture& { return frames[static_cast<std::size_t>(f)]; },
                         comment, buffer);
  }
  const DecodedGif decoded = DecodeGif(reinterpret_cast<const std::uint8_t*>(whole.constData()),
                                       static_cast<std::size_t>(whole.size()), what);
  Require(decoded.width == width && decoded.height == height && decoded.images.size() == frames.size(),
          what + ": read back as " + std::to_string(decoded.images.size()) + " images of " +
              std::to_string(decoded.width) + " x " + std::to_string(decoded.height));
  long long shown = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    RequireSame(decoded.images[f], frames[f], what + ", frame " + std::to_string(f));
    Require(decoded.images[f].delay >= 0, what + ": frame " + std::to_string(f) + " has no delay");
    shown += decoded.images[f].delay;
  }
  Require(shown == std::llround(100.0 * frameCount / rate),
          what + ": the frames show for " + std::to_string(shown) + " cs in all");
  Require(CommentOf(decoded.images[0]) == comment, what + ": the comment is not the settings text");
  // giflib gives the loop count's sub-block as a continuation, joined here to the application's name.
  const std::string kLoopForever("NETSCAPE2.0\x01\x00\x00", 14);
  bool loops = false;
  for (const auto& extension : decoded.images[0].extensions)
    loops = loops || (extension.function == APPLICATION_EXT_FUNC_CODE &&
                      std::string(extension.bytes.begin(), extension.bytes.end()) == kLoopForever);
  Require(loops, what + ": no loop extension that plays forever");

  // A frame at a time, as a loop's frames are written from its workers: the same bytes.
  QByteArray framed;
  {
    QBuffer buffer(&framed);
    buffer.open(QIODevice::WriteOnly);
    AnimatedGifWriter writer(frameCount, rate, comment, buffer);
    for (const heightfield::GrayPicture& frame : frames) writer.Write(EncodeGifFrame(frame));
    writer.Finish();
  }
  Require(framed == whole, what + ": written a frame at a time, other bytes");
}

}  // namespace fuzzing
