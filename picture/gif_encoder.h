#pragma once

#include <string_view>

#include "heightfield/gray_picture.h"
#include "heightfield/progress.h"

class QIODevice;

// A GIF holding the picture exactly: a 256-entry gray palette whose index is the gray level. A non-empty
// `comment` goes into a comment extension before the image.
// Throws PictureFileError when giflib fails, WriteFailure when the device does, heightfield::Cancelled when
// the observer asks to stop (checked between rows).
void WriteGrayGif(const heightfield::GrayPicture& picture, std::string_view comment, QIODevice& device,
                  const heightfield::ProgressObserver* observer = nullptr);
