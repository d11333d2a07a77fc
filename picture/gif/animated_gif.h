#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "heightfield/gray_picture.h"
#include "work/progress.h"

class QIODevice;

// Writes a loop of `frameCount` gray frames as one GIF that plays forever, every frame exact: the palette
// and comment of WriteGrayGif, a NETSCAPE2.0 loop extension with a loop count of 0, and each frame as a
// whole picture behind a graphics control extension that holds its delay. frame(f) gives frame f, asked for
// once a frame, in order from 0, just before it is written; the reference need only last until the next
// call, and every frame has frame 0's size.
// GIF delays are whole centiseconds, so frame f shows for round(100 (f + 1) / F) - round(100 f / F): the
// frames keep to the rate over the whole loop rather than each rounding the same way and drifting.
// Throws PictureFileError for fewer than one frame, a rate that is no finite positive number or asks for a
// delay past 65535 centiseconds, a frame unlike frame 0 or larger than 65535 pixels a side, or when giflib
// fails; WriteFailure when the device fails; work::Cancelled when the observer asks to stop (asked
// between frames and every 64 rows). `observer` hears of rows written out of frameCount x height.
void WriteAnimatedGrayGif(int frameCount, double framesPerSecond,
                          const std::function<const heightfield::GrayPicture&(int frame)>& frame,
                          std::string_view comment, QIODevice& device,
                          const work::ProgressObserver* observer = nullptr);

// WriteAnimatedGrayGif's file made a frame at a time, for frames compressed apart on several threads at
// once (a loop's frames, one a worker) and written in order: EncodeGifFrame compresses a frame on any
// thread, AnimatedGifWriter writes the frames one after the other, with the same bytes.
struct GifFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> image;  // the image descriptor and its LZW data, as giflib would write them
};

// Throws PictureFileError for a picture larger than 65535 pixels a side or without pixels, or when giflib
// fails; work::Cancelled when `observer` (asked every 64 rows, told of rows out of the height) asks.
GifFrame EncodeGifFrame(const heightfield::GrayPicture& picture, const work::ProgressObserver* observer = nullptr);

class AnimatedGifWriter {
 public:
  // Throws PictureFileError for fewer than one frame or a rate WriteAnimatedGrayGif refuses; writes nothing.
  AnimatedGifWriter(int frameCount, double framesPerSecond, std::string_view comment, QIODevice& device);
  ~AnimatedGifWriter();
  AnimatedGifWriter(const AnimatedGifWriter&) = delete;
  AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

  // Writes the next frame (frame 0 first, with the file's head). Throws PictureFileError for a frame
  // unlike frame 0 or beyond the count, or when giflib fails; WriteFailure when the device does.
  void Write(const GifFrame& frame);

  // Ends the file once every frame is written (PictureFileError before then).
  void Finish();

 private:
  struct Handle;
  int frameCount_;
  double framesPerSecond_;
  std::string comment_;
  QIODevice& device_;
  std::unique_ptr<Handle> handle_;
  int written_ = 0;
  int width_ = 0, height_ = 0;
};
