#include "picture/png/animated_png.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "picture/png/png_stream.h"

namespace {

using png_stream::Bytes;
using png_stream::Fail;
using png_stream::PutBigEndian;
using png_stream::WriteChunk;

void PutBigEndian16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
}

std::string RateText(double framesPerSecond) {
  std::ostringstream text;
  text << framesPerSecond << " frames a second";
  return text.str();
}

const char* PixelsName(PngPixels pixels) {
  switch (pixels) {
    case PngPixels::Gray8: return "8-bit gray";
    case PngPixels::Gray16: return "16-bit gray";
    case PngPixels::Rgba8: return "8-bit RGBA";
    case PngPixels::Rgba16: return "16-bit RGBA";
    default: return "8-bit RGB";
  }
}

std::string FrameText(const PngRows& rows) {
  return std::to_string(rows.width) + " x " + std::to_string(rows.height) + " " + PixelsName(rows.pixels);
}

void WriteLoopControl(QIODevice& device, int frameCount) {
  Bytes control;
  PutBigEndian(control, static_cast<std::uint32_t>(frameCount));
  PutBigEndian(control, 0);  // plays: forever
  WriteChunk(device, "acTL", control.data(), control.size());
}

// A frame's fcTL chunk, numbered `sequence`.
void WriteFrameControl(QIODevice& device, std::uint32_t sequence, int width, int height, ApngFrameDelay delay) {
  Bytes control;
  PutBigEndian(control, sequence);
  PutBigEndian(control, static_cast<std::uint32_t>(width));
  PutBigEndian(control, static_cast<std::uint32_t>(height));
  PutBigEndian(control, 0);  // x offset
  PutBigEndian(control, 0);  // y offset
  PutBigEndian16(control, delay.delayNumerator);
  PutBigEndian16(control, delay.delayDenominator);
  // Every frame covers the whole picture and replaces it, so what was shown before never matters.
  control.push_back(0);  // dispose: none
  control.push_back(0);  // blend: source
  WriteChunk(device, "fcTL", control.data(), control.size());
}

// A piece of frame `frame`'s image data: frame 0's is the IDAT, so a reader that knows nothing of
// animation shows frame 0; the others' are fdAT chunks, numbered.
void WriteFramePiece(QIODevice& device, int frame, std::uint32_t& sequence, const std::uint8_t* data, std::size_t size) {
  if (frame == 0) {
    WriteChunk(device, "IDAT", data, size);
    return;
  }
  Bytes number;
  PutBigEndian(number, sequence++);
  WriteChunk(device, "fdAT", data, size, number.data(), number.size());
}

}  // namespace

ApngFrameDelay ApngFrameDelayFor(double framesPerSecond) {
  if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0) Fail("no animation plays at " + RateText(framesPerSecond));
  const double seconds = 1.0 / framesPerSecond;
  if (seconds > 65535.0 || seconds * 65535.0 < 1.0)
    Fail("a frame time of 1/65535 to 65535 seconds is what an animated PNG holds, not " + RateText(framesPerSecond));
  // |n/d - 1/F| is |n F - d| / (d F): F is the same for all, so |n F - d| / d ranks them. An integer rate
  // is met exactly at d = F, and an exact fraction is never passed over for a larger denominator.
  ApngFrameDelay best;
  double bestError = std::numeric_limits<double>::infinity();
  for (long long denominator = 1; denominator <= 65535; ++denominator) {
    const long long numerator = std::clamp(std::llround(seconds * static_cast<double>(denominator)), 1LL, 65535LL);
    const double error =
        std::abs(static_cast<double>(numerator) * framesPerSecond - static_cast<double>(denominator)) /
        static_cast<double>(denominator);
    if (error < bestError) {
      bestError = error;
      best = {static_cast<std::uint16_t>(numerator), static_cast<std::uint16_t>(denominator)};
      if (error == 0) break;
    }
  }
  return best;
}

void WriteAnimatedPng(int frameCount, double framesPerSecond, const std::function<PngRows(int frame)>& frameRows,
                      std::string_view settingsText, QIODevice& device,
                      const work::ProgressObserver* observer, const PngTuning& tuning) {
  if (frameCount < 1) Fail("an animation holds at least one frame, not " + std::to_string(frameCount));
  const ApngFrameDelay delay = ApngFrameDelayFor(framesPerSecond);
  if (observer && observer->CancelRequested()) throw work::Cancelled();
  PngRows rows = frameRows(0);
  const int width = rows.width, height = rows.height;
  const PngPixels pixels = rows.pixels;
  png_stream::WriteHead(rows, settingsText, device, observer);

  WriteLoopControl(device, frameCount);

  // fcTL and fdAT chunks share one count, so a reader can tell a chunk lost or out of place.
  std::uint32_t sequence = 0;
  const std::int64_t totalRows = static_cast<std::int64_t>(frameCount) * height;
  for (int frame = 0; frame < frameCount; ++frame) {
    if (frame > 0) {
      // Before the frame is made, which may cost more than writing it.
      if (observer && observer->CancelRequested()) throw work::Cancelled();
      rows = frameRows(frame);
      if (rows.width != width || rows.height != height || rows.pixels != pixels)
        Fail("frame " + std::to_string(frame) + " is " + FrameText(rows) + " and frame 0 " +
             FrameText({width, height, pixels, {}}));
    }
    WriteFrameControl(device, sequence++, width, height, delay);
    const png_stream::RowProgress progress{observer, static_cast<std::int64_t>(frame) * height, totalRows};
    png_stream::WriteImageStream(rows, tuning, progress, [&](const std::uint8_t* data, std::size_t size) {
      WriteFramePiece(device, frame, sequence, data, size);
    });
  }
  WriteChunk(device, "IEND", nullptr, 0);
}

ApngFrame EncodeApngFrame(const PngRows& rows, const PngTuning& tuning, const work::ProgressObserver* observer) {
  png_stream::CheckRows(rows);
  ApngFrame frame{rows.width, rows.height, rows.pixels, {}};
  png_stream::WriteImageStream(rows, tuning, {observer, 0, rows.height}, [&](const std::uint8_t* data, std::size_t size) {
    frame.pieces.emplace_back(data, data + size);
  });
  return frame;
}

AnimatedPngWriter::AnimatedPngWriter(int frameCount, double framesPerSecond, std::string_view settingsText,
                                     QIODevice& device)
    : frameCount_(frameCount), settingsText_(settingsText), device_(device) {
  if (frameCount < 1) Fail("an animation holds at least one frame, not " + std::to_string(frameCount));
  delay_ = ApngFrameDelayFor(framesPerSecond);
}

void AnimatedPngWriter::Write(const ApngFrame& frame) {
  if (written_ >= frameCount_)
    Fail("frame " + std::to_string(written_) + " is past the " + std::to_string(frameCount_) + " frames");
  // The head needs the rows' shape only; nothing asks for their pixels.
  const PngRows shape{frame.width, frame.height, frame.pixels, [](int, std::uint8_t*) {}};
  if (written_ == 0) {
    png_stream::WriteHead(shape, settingsText_, device_, nullptr);
    WriteLoopControl(device_, frameCount_);
    width_ = frame.width;
    height_ = frame.height;
    pixels_ = frame.pixels;
  } else if (frame.width != width_ || frame.height != height_ || frame.pixels != pixels_) {
    Fail("frame " + std::to_string(written_) + " is " + FrameText(shape) + " and frame 0 " +
         FrameText({width_, height_, pixels_, {}}));
  }
  WriteFrameControl(device_, sequence_++, width_, height_, delay_);
  for (const auto& piece : frame.pieces) WriteFramePiece(device_, written_, sequence_, piece.data(), piece.size());
  ++written_;
}

void AnimatedPngWriter::Finish() {
  if (written_ != frameCount_)
    Fail(std::to_string(written_) + " frames were written of the " + std::to_string(frameCount_) + " announced");
  WriteChunk(device_, "IEND", nullptr, 0);
}
