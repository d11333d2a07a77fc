#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "heightfield/progress.h"
#include "picture/png_encoder.h"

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
// block whether to stop. Throws heightfield::Cancelled when asked to stop, WriteFailure when the device
// fails, PictureFileError ("The PNG encoder failed: ...") for fewer than one frame, a frame rate
// ApngFrameDelayFor refuses, a frame unlike frame 0 or one no PNG can hold; an exception from frameRows or
// the rows is passed on. On any of them the device holds a partial file.
void WriteAnimatedPng(int frameCount, double framesPerSecond, const std::function<PngRows(int frame)>& frameRows,
                      std::string_view settingsText, QIODevice& device,
                      const heightfield::ProgressObserver* observer = nullptr, const PngTuning& tuning = {});
