#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "work/progress.h"

class QIODevice;

// Writes `picture` to `device` as a gray JPEG at `quality` (1 to 100), through Qt's JPEG writer, with a
// non-empty `settingsText` in a comment segment right after the start-of-image marker. Qt's writer takes
// the whole picture in one call: it can be cancelled before it starts, not within. Throws PictureFileError
// when the encoder fails, WriteFailure when the device does, work::Cancelled when the observer asks to stop.
void WriteGrayJpeg(const heightfield::GrayPicture& picture, std::string_view settingsText, int quality,
                   QIODevice& device, const work::ProgressObserver* observer = nullptr);

// The text of the first comment segment before the scan; nothing when there is none. Throws
// PictureFileError when the file is damaged.
std::optional<std::string> ReadJpegSettingsText(QIODevice& device);
