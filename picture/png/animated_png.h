#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "picture/png/png_encoder.h"
#include "work/progress.h"

class QIODevice;

// How long an animated PNG shows each frame: delayNumerator / delayDenominator seconds.
struct ApngFrameDelay {
  std::uint16_t delayNumerator = 1;
  std::uint16_t delayDenominator = 1;
};

// The fraction of 16-bit numbers nearest to 1 / framesPerSecond seconds, the one with the smallest
// denominator among equals: 1/30 for 30, 100/2997 for 29.97. Throws PictureFileError for a rate that is not
// a finite positive number, or whose frame time is outside 1/65535 to 65535 seconds.
ApngFrameDelay ApngFrameDelayFor(double framesPerSecond);

// Writes a loop of `frameCount` frames as one animated PNG that plays forever, every frame exact, at
// `framesPerSecond`. frameRows(f) gives the rows of frame f, asked for once a frame, in order from 0, just
// before the frame is written, so only one frame need exist at a time; every frame has frame 0's width,
// height and kind of pixels. Each frame's image data is the zlib stream WritePng writes for the same rows
// and tuning; frame 0's is the IDAT, so a reader that knows nothing of animation shows frame 0. A non-empty
// `settingsText` goes into the same iTXt chunk as WritePng's, found by ReadPngSettingsText.
// `observer` hears of rows written out of frameCount x height, and is asked before each frame and each
// block whether to stop. Throws work::Cancelled when asked to stop, WriteFailure when the device
// fails, PictureFileError ("The PNG encoder failed: ...") for fewer than one frame, a frame rate
// ApngFrameDelayFor refuses, a frame unlike frame 0 or one no PNG can hold; an exception from frameRows or
// the rows is passed on. On any of them the device holds a partial file.
void WriteAnimatedPng(int frameCount, double framesPerSecond, const std::function<PngRows(int frame)>& frameRows,
                      std::string_view settingsText, QIODevice& device,
                      const work::ProgressObserver* observer = nullptr, const PngTuning& tuning = {});

// WriteAnimatedPng's file made a frame at a time, for frames deflated apart on several threads at once (a
// loop's frames, one a worker) and written in order: EncodeApngFrame makes a frame's image data on any
// thread, AnimatedPngWriter writes the frames one after the other. The bytes are WriteAnimatedPng's for the
// same frames and tuning.
struct ApngFrame {
  int width = 0;
  int height = 0;
  PngPixels pixels = PngPixels::Gray8;
  std::vector<std::vector<std::uint8_t>> pieces;  // the frame's zlib stream, in the pieces written as chunks
};

// Deflates `rows` (their fillRow called on this thread and, unless within PiecesOnThisThread, on others).
// `observer` hears of the rows done out of rows.height and is asked before each block whether to stop.
// Throws what WritePng throws for the same rows, work::Cancelled.
ApngFrame EncodeApngFrame(const PngRows& rows, const PngTuning& tuning = {},
                          const work::ProgressObserver* observer = nullptr);

class AnimatedPngWriter {
 public:
  // Throws PictureFileError for fewer than one frame or a rate ApngFrameDelayFor refuses; writes nothing.
  AnimatedPngWriter(int frameCount, double framesPerSecond, std::string_view settingsText, QIODevice& device);

  // Writes the next frame (frame 0 first, with the file's head). Throws PictureFileError for a frame
  // unlike frame 0 or beyond the count, WriteFailure when the device fails.
  void Write(const ApngFrame& frame);

  // Ends the file once every frame is written (PictureFileError before then).
  void Finish();

 private:
  int frameCount_;
  ApngFrameDelay delay_;
  std::string_view settingsText_;
  QIODevice& device_;
  int written_ = 0;
  std::uint32_t sequence_ = 0;
  int width_ = 0, height_ = 0;
  PngPixels pixels_ = PngPixels::Gray8;
};
