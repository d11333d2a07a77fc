#include "picture/gif/animated_gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "picture/device_write.h"
#include "picture/gif/gif_lzw.h"
#include "picture/gif/gif_output.h"
#include "picture/picture_file_error.h"

namespace {


[[noreturn]] void Fail(const std::string& why) { throw PictureFileError("GIF encoder failed: " + why); }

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

using Palette = std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)>;

Palette GrayPalette() {
  Palette palette(GifMakeMapObject(256, nullptr), GifFreeMapObject);
  if (!palette) Fail(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM));
  for (int level = 0; level < 256; ++level) {
    const auto g = static_cast<GifByteType>(level);
    palette->Colors[level] = GifColorType{g, g, g};
  }
  return palette;
}

// Codes `picture` as an image at the end of `out`, 64 rows at a time: between them `observer` hears of
// rows from `rowsBefore` out of `totalRows` and is asked whether to stop, and `between` is called.
template <class Between>
void CodeImage(const heightfield::GrayPicture& picture, gif_lzw::ImageCoder& coder, std::vector<std::uint8_t>& out,
               const work::ProgressObserver* observer, std::int64_t rowsBefore, std::int64_t totalRows,
               Between&& between) {
  constexpr int kRows = 64;
  const int width = picture.width(), height = picture.height();
  coder.Begin(width, height, out);
  for (int y = 0; y < height; y += kRows) {
    if (observer && y > 0) {
      if (observer->CancelRequested()) throw work::Cancelled();
      observer->Progress(rowsBefore + y, totalRows);
      between();
    }
    const int rows = std::min(kRows, height - y);
    coder.Add(picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
              static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
  }
  coder.End();
  if (observer) observer->Progress(rowsBefore + height, totalRows);
}

// A GIF being written to a device through giflib, with the palette every frame uses.
class GifWriting {
 public:
  explicit GifWriting(QIODevice& device) : output_{&device, nullptr}, palette_(GrayPalette()) {
    int openError = 0;
    gif_ = EGifOpen(&output_, WriteGifToDevice, &openError);
    if (!gif_) Fail(GifErrorString(openError));
    EGifSetGifVersion(gif_, true);
  }
  // Closing after a failure or a cancel writes at most the trailer to a file that is partial anyway.
  ~GifWriting() {
    if (gif_) {
      int error = 0;
      EGifCloseFile(gif_, &error);
    }
  }
  GifWriting(const GifWriting&) = delete;
  GifWriting& operator=(const GifWriting&) = delete;

  GifFileType* get() const { return gif_; }

  void Check(int result) const {
    if (result == GIF_OK) return;
    if (output_.failure) std::rethrow_exception(output_.failure);
    Fail(GifErrorString(gif_->Error));
  }

  void PutScreen(int width, int height) { Check(EGifPutScreenDesc(gif_, width, height, 256, 0, palette_.get())); }

  // The screen, the comment and the loop extension that plays the frames forever.
  void PutHead(int width, int height, const std::string& comment) {
    PutScreen(width, height);
    if (!comment.empty()) Check(EGifPutComment(gif_, comment.c_str()));
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
    const GifByteType loop[3] = {1, 0, 0};  // sub-block 1, the loop count: 0, forever
    Check(EGifPutExtensionBlock(gif_, 3, loop));
    Check(EGifPutExtensionTrailer(gif_));
  }

  // Each frame covers the whole picture, so what the one before leaves behind is never seen.
  void PutFrameControl(long long delay) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(delay);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const auto controlSize = static_cast<int>(EGifGCBToExtension(&control, controlBytes));
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, controlSize, controlBytes));
  }

  // The image descriptor and the picture's LZW data, coded as giflib codes them (gif_lzw.h) and written
  // straight to the device, between what giflib writes there itself. `observer` hears of rows from
  // `rowsBefore` out of `totalRows` and is asked every 64 rows whether to stop.
  void PutImage(const heightfield::GrayPicture& picture, const work::ProgressObserver* observer,
                std::int64_t rowsBefore, std::int64_t totalRows) {
    coded_.clear();
    CodeImage(picture, coder_, coded_, observer, rowsBefore, totalRows, [&] {
      if (coded_.size() < kWriteFrom) return;
      WriteAll(*output_.device, coded_.data(), static_cast<qint64>(coded_.size()));
      coded_.clear();
    });
    WriteAll(*output_.device, coded_.data(), static_cast<qint64>(coded_.size()));
  }

  // Writes the trailer and frees the handle.
  void Close() {
    int error = 0;
    const bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
    gif_ = nullptr;
    if (output_.failure) std::rethrow_exception(output_.failure);
    if (!closed) Fail(GifErrorString(error != 0 ? error : E_GIF_ERR_CLOSE_FAILED));
  }

 private:
  // Coded bytes are written once this many have gathered.
  static constexpr std::size_t kWriteFrom = std::size_t{1} << 20;

  GifOutput output_;
  Palette palette_;
  GifFileType* gif_ = nullptr;
  gif_lzw::ImageCoder coder_;
  std::vector<std::uint8_t> coded_;
};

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
