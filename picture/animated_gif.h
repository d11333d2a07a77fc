#pragma once

#include <functional>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "heightfield/progress.h"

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
// fails; WriteFailure when the device fails; heightfield::Cancelled when the observer asks to stop (asked
// between frames and every 64 rows). `observer` hears of rows written out of frameCount x height.
void WriteAnimatedGrayGif(int frameCount, double framesPerSecond,
                          const std::function<const heightfield::GrayPicture&(int frame)>& frame,
                          std::string_view comment, QIODevice& device,
                          const heightfield::ProgressObserver* observer = nullptr);
