#pragma once

// A GIF written to a device through giflib, as the still and the animated writers write theirs: giflib
// writes the screen, the palette, the extensions and the trailer, and the images' LZW data is coded by
// gif_lzw.h, the bytes giflib would write, and put straight on the device between giflib's own writes.
// For the writers in this library only.

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heightfield/gray_picture.h"
#include "picture/gif/gif_lzw.h"
#include "picture/gif/gif_output.h"
#include "work/progress.h"

class QIODevice;

namespace gif_writing {

// Throws PictureFileError("GIF encoder failed: " + why).
[[noreturn]] void Fail(const std::string& why);

// The 256 gray levels, a palette entry each, the index the level.
using Palette = std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)>;
Palette GrayPalette();

// Codes `picture` as an image (gif_lzw::ImageCoder) at the end of `out`, 64 rows at a time: between them
// `observer` hears of rows from `rowsBefore` out of `totalRows` and is asked whether to stop (work::Cancelled),
// and `between` is called; at the end it hears of them all.
template <class Between>
void CodeImage(const heightfield::GrayPicture& picture, gif_lzw::ImageCoder& coder, std::vector<std::uint8_t>& out,
               const work::ProgressObserver* observer, std::int64_t rowsBefore, std::int64_t totalRows,
               Between&& between);

// A GIF being written, with the gray palette every image uses.
class GifWriting {
 public:
  explicit GifWriting(QIODevice& device);
  // Closing after a failure or a cancel writes at most the trailer to a file that is partial anyway.
  ~GifWriting();
  GifWriting(const GifWriting&) = delete;
  GifWriting& operator=(const GifWriting&) = delete;

  void PutScreen(int width, int height);
  void PutComment(const std::string& comment);
  // The screen, the comment (none when empty) and the loop extension that plays the frames forever.
  void PutHead(int width, int height, const std::string& comment);
  // A frame's graphics control extension: shown for `delay` centiseconds, each frame covering the whole
  // picture, so what the one before leaves behind is never seen.
  void PutFrameControl(long long delay);
  // The image descriptor and the picture's LZW data. `observer` hears of rows from `rowsBefore` out of
  // `totalRows` and is asked every 64 rows whether to stop.
  void PutImage(const heightfield::GrayPicture& picture, const work::ProgressObserver* observer,
                std::int64_t rowsBefore, std::int64_t totalRows);
  // Writes the trailer and frees the handle.
  void Close();

 private:
  void Check(int result) const;

  // Coded bytes are written once this many have gathered.
  static constexpr std::size_t kWriteFrom = std::size_t{1} << 20;

  GifOutput output_;
  Palette palette_;
  GifFileType* gif_ = nullptr;
  gif_lzw::ImageCoder coder_;
  std::vector<std::uint8_t> coded_;
};

template <class Between>
void CodeImage(const heightfield::GrayPicture& picture, gif_lzw::ImageCoder& coder, std::vector<std::uint8_t>& out,
               const work::ProgressObserver* observer, std::int64_t rowsBefore, std::int64_t totalRows,
               Between&& between) {
  constexpr int kRows = 64;
  const int width = picture.width(), height = picture.height();
  coder.Begin(width, height, out);
  for (int y = 0; y < height; y += kRows) {
    if (y > 0) {
      if (observer) {
        if (observer->CancelRequested()) throw work::Cancelled();
        observer->Progress(rowsBefore + y, totalRows);
      }
      between();
    }
    const int rows = height - y < kRows ? height - y : kRows;
    coder.Add(picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
              static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
  }
  coder.End();
  if (observer) observer->Progress(rowsBefore + height, totalRows);
}

}  // namespace gif_writing
