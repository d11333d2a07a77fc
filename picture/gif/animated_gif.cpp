#include "picture/gif/animated_gif.h"

#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "picture/device_write.h"
#include "picture/gif/gif_lzw.h"
#include "picture/gif/gif_writing.h"
#include "picture/picture_file_error.h"

namespace {

using gif_writing::CodeImage;
using gif_writing::Fail;
using gif_writing::GifWriting;
using gif_writing::GrayPalette;

std::string RateText(double framesPerSecond) {
  std::ostringstream rate;
  rate << framesPerSecond;
  return rate.str();
}

// Frame f's delay in centiseconds: the rounded time it is shown until, less the rounded time it is shown
// from. Many viewers show frames of 0 or 1 cs for 10 cs, so above 50 frames a second some frames play
// slower than asked there; the file still says what was asked.
long long FrameDelay(int frame, double framesPerSecond) {
  const auto shownBy = [&](int f) { return std::llround(100.0 * f / framesPerSecond); };
  return shownBy(frame + 1) - shownBy(frame);
}

// Refuses a rate at which some frame would show longer than a GIF can say, before anything is written.
// Two rounded times differ by at most one more than 100 / rate centiseconds, so up to 65534 of them every
// delay fits, however many frames there are; only slower rates need each frame looked at.
void CheckFrameDelays(int frameCount, double framesPerSecond) {
  if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0)
    Fail("no animation plays at " + RateText(framesPerSecond) + " frames a second");
  if (100 / framesPerSecond <= 65534) return;
  for (int frame = 0; frame < frameCount; ++frame)
    if (FrameDelay(frame, framesPerSecond) > 65535)
      Fail("a frame at " + RateText(framesPerSecond) + " frames a second shows longer than the 65535 centiseconds a GIF holds");
}

std::string SizeText(const heightfield::GrayPicture& picture) {
  return std::to_string(picture.width()) + " x " + std::to_string(picture.height());
}

void CheckSize(const heightfield::GrayPicture& picture) {
  if (picture.width() < 1 || picture.height() < 1 || picture.width() > 65535 || picture.height() > 65535)
    Fail("a GIF holds 1 to 65535 pixels a side, and this picture is " + SizeText(picture));
}

}  // namespace

void WriteAnimatedGrayGif(int frameCount, double framesPerSecond,
                          const std::function<const heightfield::GrayPicture&(int frame)>& frame,
                          std::string_view comment, QIODevice& device,
                          const work::ProgressObserver* observer) {
  if (frameCount < 1) Fail("an animation holds at least one frame, not " + std::to_string(frameCount));
  CheckFrameDelays(frameCount, framesPerSecond);
  GrayPalette();  // refused for want of memory before anything is asked for
  const std::string commentText(comment);
  if (observer && observer->CancelRequested()) throw work::Cancelled();

  const heightfield::GrayPicture* picture = &frame(0);
  CheckSize(*picture);
  const int width = picture->width(), height = picture->height();
  GifWriting gif(device);
  gif.PutHead(width, height, commentText);
  const std::int64_t totalRows = static_cast<std::int64_t>(frameCount) * height;
  for (int f = 0; f < frameCount; ++f) {
    if (f > 0) {
      if (observer && observer->CancelRequested()) throw work::Cancelled();
      picture = &frame(f);
      if (picture->width() != width || picture->height() != height)
        Fail("frame " + std::to_string(f) + " is " + SizeText(*picture) + " and frame 0 " + std::to_string(width) +
             " x " + std::to_string(height));
    }
    gif.PutFrameControl(FrameDelay(f, framesPerSecond));
    gif.PutImage(*picture, observer, static_cast<std::int64_t>(f) * height, totalRows);
  }
  gif.Close();
}

GifFrame EncodeGifFrame(const heightfield::GrayPicture& picture, const work::ProgressObserver* observer) {
  CheckSize(picture);
  if (observer && observer->CancelRequested()) throw work::Cancelled();
  // Each image's codes start afresh, so the frame coded apart is the image a file of many holds.
  GifFrame frame{picture.width(), picture.height(), {}};
  thread_local gif_lzw::ImageCoder coder;  // its table kept for the thread's next frame
  CodeImage(picture, coder, frame.image, observer, 0, picture.height(), [] {});
  return frame;
}

struct AnimatedGifWriter::Handle {
  explicit Handle(QIODevice& device) : gif(device) {}
  GifWriting gif;
};

AnimatedGifWriter::AnimatedGifWriter(int frameCount, double framesPerSecond, std::string_view comment,
                                     QIODevice& device)
    : frameCount_(frameCount), framesPerSecond_(framesPerSecond), comment_(comment), device_(device) {
  if (frameCount < 1) Fail("an animation holds at least one frame, not " + std::to_string(frameCount));
  CheckFrameDelays(frameCount, framesPerSecond);
}

AnimatedGifWriter::~AnimatedGifWriter() = default;

void AnimatedGifWriter::Write(const GifFrame& frame) {
  if (written_ >= frameCount_)
    Fail("frame " + std::to_string(written_) + " is past the " + std::to_string(frameCount_) + " frames");
  if (written_ == 0) {
    handle_ = std::make_unique<Handle>(device_);
    handle_->gif.PutHead(frame.width, frame.height, comment_);
    width_ = frame.width;
    height_ = frame.height;
  } else if (frame.width != width_ || frame.height != height_) {
    Fail("frame " + std::to_string(written_) + " is " + std::to_string(frame.width) + " x " +
         std::to_string(frame.height) + " and frame 0 " + std::to_string(width_) + " x " + std::to_string(height_));
  }
  handle_->gif.PutFrameControl(FrameDelay(written_, framesPerSecond_));
  // Straight to the device, between what giflib writes there itself.
  WriteAll(device_, frame.image.data(), static_cast<qint64>(frame.image.size()));
  ++written_;
}

void AnimatedGifWriter::Finish() {
  if (written_ != frameCount_)
    Fail(std::to_string(written_) + " frames were written of the " + std::to_string(frameCount_) + " announced");
  handle_->gif.Close();
}
