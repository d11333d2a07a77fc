#include "picture/animated_gif.h"

#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "picture/device_write.h"
#include "picture/gif_output.h"
#include "picture/picture_file_error.h"

namespace {


[[noreturn]] void Fail(const std::string& why) { throw PictureFileError("GIF encoder failed: " + why); }

// Closes the handle on every way out; closing after a failure or a cancel writes at most the trailer to a
// file that is partial anyway.
class GifHandle {
 public:
  explicit GifHandle(GifFileType* gif) : gif_(gif) {}
  ~GifHandle() {
    if (gif_) {
      int error = 0;
      EGifCloseFile(gif_, &error);
    }
  }
  GifHandle(const GifHandle&) = delete;
  GifHandle& operator=(const GifHandle&) = delete;
  GifFileType* get() const { return gif_; }
  // giflib's error code, 0 when closed well. The handle is freed either way.
  int Close() {
    int error = 0;
    const bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
    gif_ = nullptr;
    return closed ? 0 : (error != 0 ? error : E_GIF_ERR_CLOSE_FAILED);
  }

 private:
  GifFileType* gif_;
};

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

}  // namespace

void WriteAnimatedGrayGif(int frameCount, double framesPerSecond,
                          const std::function<const heightfield::GrayPicture&(int frame)>& frame,
                          std::string_view comment, QIODevice& device,
                          const heightfield::ProgressObserver* observer) {
  if (frameCount < 1) Fail("an animation holds at least one frame, not " + std::to_string(frameCount));
  CheckFrameDelays(frameCount, framesPerSecond);
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> palette(GifMakeMapObject(256, nullptr),
                                                                     GifFreeMapObject);
  if (!palette) Fail(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM));
  for (int level = 0; level < 256; ++level) {
    const auto g = static_cast<GifByteType>(level);
    palette->Colors[level] = GifColorType{g, g, g};
  }
  const std::string commentText(comment);
  if (observer && observer->CancelRequested()) throw heightfield::Cancelled();

  const heightfield::GrayPicture* picture = &frame(0);
  const int width = picture->width(), height = picture->height();
  if (width < 1 || height < 1 || width > 65535 || height > 65535)
    Fail("a GIF holds 1 to 65535 pixels a side, and this picture is " + SizeText(*picture));
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));

  GifOutput output{&device, nullptr};
  int openError = 0;
  GifHandle gif(EGifOpen(&output, WriteGifToDevice, &openError));
  if (!gif.get()) Fail(GifErrorString(openError));
  const auto check = [&](int result) {
    if (result == GIF_OK) return;
    if (output.failure) std::rethrow_exception(output.failure);
    Fail(GifErrorString(gif.get()->Error));
  };
  EGifSetGifVersion(gif.get(), true);
  check(EGifPutScreenDesc(gif.get(), width, height, 256, 0, palette.get()));
  if (!commentText.empty()) check(EGifPutComment(gif.get(), commentText.c_str()));
  check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
  check(EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0"));
  const GifByteType loop[3] = {1, 0, 0};  // sub-block 1, the loop count: 0, forever
  check(EGifPutExtensionBlock(gif.get(), 3, loop));
  check(EGifPutExtensionTrailer(gif.get()));

  const std::int64_t totalRows = static_cast<std::int64_t>(frameCount) * height;
  for (int f = 0; f < frameCount; ++f) {
    const std::int64_t rowsBefore = static_cast<std::int64_t>(f) * height;
    if (f > 0) {
      if (observer && observer->CancelRequested()) throw heightfield::Cancelled();
      picture = &frame(f);
      if (picture->width() != width || picture->height() != height)
        Fail("frame " + std::to_string(f) + " is " + SizeText(*picture) + " and frame 0 " + std::to_string(width) +
             " x " + std::to_string(height));
    }
    // Each frame covers the whole picture, so what the one before leaves behind is never seen.
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(FrameDelay(f, framesPerSecond));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const auto controlSize = static_cast<int>(EGifGCBToExtension(&control, controlBytes));
    check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, controlSize, controlBytes));
    check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr));
    for (int y = 0; y < height; ++y) {
      if (observer && y > 0 && y % 64 == 0) {
        if (observer->CancelRequested()) throw heightfield::Cancelled();
        observer->Progress(rowsBefore + y, totalRows);
      }
      std::memcpy(row.data(), picture->data() + static_cast<std::size_t>(y) * row.size(), row.size());
      check(EGifPutLine(gif.get(), row.data(), width));
    }
    if (observer) observer->Progress(rowsBefore + height, totalRows);
  }
  const int closeError = gif.Close();
  if (output.failure) std::rethrow_exception(output.failure);
  if (closeError != 0) Fail(GifErrorString(closeError));
}
