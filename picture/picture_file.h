#pragma once

#include <memory>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "heightfield/gray_picture.h"
#include "picture/jpeg/jpeg_density.h"
#include "picture/picture_file_error.h"
#include "picture/picture_format.h"
#include "picture/png/png_encoder.h"
#include "work/progress.h"


class QIODevice;

// The JPEG quality both the window and the command line write at unless told otherwise. A height map is
// data, not a photograph: at the codecs' usual 75 a busy texture read back is off by up to 18 gray levels,
// at 90 by at most 8, in a file still a fraction of a PNG's size.
inline constexpr int kJpegQuality = 90;

// Writes `picture` to `device` in `format`; a JPEG at `jpegQuality` (1 to 100) stating `jpegDensity`. A
// non-empty `settingsText` (a settings file's text) is carried in the file where the format has room for
// it: a PNG text chunk, the JPEG comment segment, the TIFF image description, the GIF comment extension;
// BMP carries none.
// Throws PictureFileError when the picture does not fit the format or an encoder fails, WriteFailure when
// the device does, work::Cancelled when the observer asks to stop.
// A PNG is written with `pngTuning`; a TIFF too is deflated for speed where it asks for speed.
void WritePicture(const heightfield::GrayPicture& picture, FileFormat format, std::string_view settingsText,
                  QIODevice& device, const work::ProgressObserver* observer = nullptr,
                  int jpegQuality = kJpegQuality, const PngTuning& pngTuning = {}, JpegDensity jpegDensity = {});

// The whole file's bytes, for callers that want them in memory.
QByteArray EncodePicture(const heightfield::GrayPicture& picture, FileFormat format,
                         std::string_view settingsText = {}, int jpegQuality = kJpegQuality);

