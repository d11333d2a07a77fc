#pragma once

#include <memory>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "heightfield/gray_picture.h"
#include "heightfield/progress.h"
#include "picture/picture_file_error.h"
#include "picture/picture_format.h"
#include "picture/png_encoder.h"

class AtomicFile;

class QIODevice;

// The JPEG quality both the window and the command line write at unless told otherwise. A height map is
// data, not a photograph: at the codecs' usual 75 a busy texture read back is off by up to 18 gray levels,
// at 90 by at most 8, in a file still a fraction of a PNG's size.
inline constexpr int kJpegQuality = 90;

// Writes `picture` to `device` in `format`; a JPEG at `jpegQuality` (1 to 100). A non-empty `settingsText` (a settings file's text) is carried
// in the file where the format has room for it: a PNG text chunk, the JPEG comment segment, the TIFF image
// description, the GIF comment extension; BMP carries none.
// Throws PictureFileError when the picture does not fit the format or an encoder fails, WriteFailure when
// the device does, heightfield::Cancelled when the observer asks to stop.
// A PNG is written with `pngTuning`.
void WritePicture(const heightfield::GrayPicture& picture, PictureFileFormat format, std::string_view settingsText,
                  QIODevice& device, const heightfield::ProgressObserver* observer = nullptr,
                  int jpegQuality = kJpegQuality, const PngTuning& pngTuning = {});

// The whole file's bytes, for callers that want them in memory.
QByteArray EncodePicture(const heightfield::GrayPicture& picture, PictureFileFormat format,
                         std::string_view settingsText = {}, int jpegQuality = kJpegQuality);

// Writes `picture` to `fileName` in the format its name asks for. The file is replaced only once all of it
// is written: on any failure an existing file keeps its old content and no partial file is left. An empty
// (0 x 0) picture is refused, so an existing file is never replaced by one that holds no image. A picture
// too large for its format is refused before anything is written. Throws PictureFileError, and
// heightfield::Cancelled when the observer asks to stop: the target is then untouched and no temporary file
// is left either.
void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName, std::string_view settingsText = {},
                 const heightfield::ProgressObserver* observer = nullptr, int jpegQuality = kJpegQuality);

// SavePicture's file written beside its target but not put in its place: the caller commits it, so that
// files written on several threads at once take their places in order, or drops it, which removes it.
std::unique_ptr<AtomicFile> WritePictureBeside(const heightfield::GrayPicture& picture, const QString& fileName,
                                               std::string_view settingsText,
                                               const heightfield::ProgressObserver* observer, int jpegQuality,
                                               const PngTuning& pngTuning);
