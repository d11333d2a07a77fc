#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "picture/jpeg/jpeg_density.h"
#include "work/progress.h"

class QIODevice;

// Writes `picture` to `device` as a gray JPEG at `quality` (1 to 100; below 0 is 75, above 100 is 100) with
// libjpeg, the bytes Qt's JPEG writer has always written for the picture: baseline, Huffman tables of the
// standard, `density` in the JFIF segment. A non-empty `settingsText` goes into a comment segment right
// after the start-of-image marker, ahead of the JFIF segment; a text longer than a segment holds (65533
// bytes) is cut there, which no settings text reaches.
// The rows go to libjpeg straight from the picture, a band at a time: progress is reported in rows, and
// between bands `observer` is asked whether to stop, and if so work::Cancelled is thrown (the device then
// holds an unfinished file). Throws PictureFileError when the picture is empty or libjpeg fails (a side
// over 65500 pixels), WriteFailure with the system's reason when the device does.
void WriteGrayJpeg(const heightfield::GrayPicture& picture, std::string_view settingsText, int quality,
                   QIODevice& device, const work::ProgressObserver* observer = nullptr, JpegDensity density = {});

// The text of the first comment segment before the scan; nothing when there is none. Throws
// PictureFileError when the file is damaged.
std::optional<std::string> ReadJpegSettingsText(QIODevice& device);
