#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "work/progress.h"

class QIODevice;

// A GIF holding the picture exactly: a 256-entry gray palette whose index is the gray level. A non-empty
// `comment` goes into a comment extension before the image.
// Throws PictureFileError when giflib fails, WriteFailure when the device does, work::Cancelled when
// the observer asks to stop (checked between rows).
void WriteGrayGif(const heightfield::GrayPicture& picture, std::string_view comment, QIODevice& device,
                  const work::ProgressObserver* observer = nullptr);

// The text of the first comment extension; nothing when there is none. Throws PictureFileError when the
// file is damaged.
std::optional<std::string> ReadGifSettingsText(QIODevice& device);
