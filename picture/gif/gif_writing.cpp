/*
 * Builds a GIF from two sources of bytes that share one device: giflib's writes, which arrive
 * through WriteGifToDevice, and image data from the coder, written directly. The file takes its
 * order from the calls: screen or head first, then a frame's control before its image, and Close
 * last. Check and Close turn giflib's results back into exceptions.
 */
#include "picture/gif/gif_writing.h"

#include <exception>

#include "picture/device_write.h"
#include "picture/picture_file_error.h"

namespace gif_writing {

void Fail(const std::string& why) { throw PictureFileError("GIF encoder failed: " + why); }

Palette GrayPalette() {
  Palette palette(GifMakeMapObject(256, nullptr), GifFreeMapObject);
  if (!palette) Fail(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM));
  for (int level = 0; level < 256; ++level) {
    const auto g = static_cast<GifByteType>(level);
    palette->Colors[level] = GifColorType{g, g, g};
  }
  return palette;
}

GifWriting::GifWriting(QIODevice& device) : output_{&device, nullptr}, palette_(GrayPalette()) {
  int openError = 0;
  // giflib keeps this pointer to output_ as its UserData, so the object must not move while the
  // handle is open.
  gif_ = EGifOpen(&output_, WriteGifToDevice, &openError);
  if (!gif_) Fail(GifErrorString(openError));
  EGifSetGifVersion(gif_, true);
}

GifWriting::~GifWriting() {
  if (gif_) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

void GifWriting::Check(int result) const {
  if (result == GIF_OK) return;
  // The device's own exception comes first: giflib only knows that a write came up short.
  if (output_.failure) std::rethrow_exception(output_.failure);
  Fail(GifErrorString(gif_->Error));
}

void GifWriting::PutScreen(int width, int height) {
  Check(EGifPutScreenDesc(gif_, width, height, 256, 0, palette_.get()));
}

void GifWriting::PutComment(const std::string& comment) { Check(EGifPutComment(gif_, comment.c_str())); }

void GifWriting::PutHead(int width, int height, const std::string& comment) {
  PutScreen(width, height);
  if (!comment.empty()) PutComment(comment);
  Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
  const GifByteType loop[3] = {1, 0, 0};  // sub-block 1, the loop count: 0, forever
  Check(EGifPutExtensionBlock(gif_, 3, loop));
  Check(EGifPutExtensionTrailer(gif_));
}

// The file stores the delay in two bytes, so it must lie within 0 to 65535.
void GifWriting::PutFrameControl(long long delay) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(delay);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType controlBytes[4];
  const auto controlSize = static_cast<int>(EGifGCBToExtension(&control, controlBytes));
  Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, controlSize, controlBytes));
}

void GifWriting::PutImage(const heightfield::GrayPicture& picture, const work::ProgressObserver* observer,
                          std::int64_t rowsBefore, std::int64_t totalRows) {
  // The previous image's last bytes are still here, as the final write below does not clear them.
  coded_.clear();
  CodeImage(picture, coder_, coded_, observer, rowsBefore, totalRows, [&] {
    if (coded_.size() < kWriteFrom) return;
    WriteAll(*output_.device, coded_.data(), static_cast<qint64>(coded_.size()));
    coded_.clear();
  });
  // CodeImage calls back only between bands, so the last band and the end code are always left for
  // this write.
  WriteAll(*output_.device, coded_.data(), static_cast<qint64>(coded_.size()));
}

void GifWriting::Close() {
  int error = 0;
  const bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
  // Cleared before either throw, so that the destructor does not close the handle again.
  gif_ = nullptr;
  if (output_.failure) std::rethrow_exception(output_.failure);
  if (!closed) Fail(GifErrorString(error != 0 ? error : E_GIF_ERR_CLOSE_FAILED));
}

}  // namespace gif_writing
