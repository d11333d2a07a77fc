#pragma once

#include <memory>
#include <string_view>

#include <QString>

#include "files/atomic_file.h"
#include "heightfield/gray_picture.h"
#include "picture/picture_file.h"
#include "work/progress.h"

// Writes `picture` to `fileName` in the format its name asks for; a JPEG at `jpegQuality`, stating
// `jpegDensity`. The file is replaced only once all of it is written: on any failure an existing file
// keeps its old content and no partial file is left. An empty (0 x 0) picture is refused, so an existing
// file is never replaced by one that holds no image. A picture too large for its format is refused before
// anything is written. Throws PictureFileError, and work::Cancelled when the observer asks to stop: the
// target is then untouched and no temporary file is left either.
void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName, std::string_view settingsText = {},
                 const work::ProgressObserver* observer = nullptr, int jpegQuality = kJpegQuality,
                 JpegDensity jpegDensity = {});

// SavePicture's file written beside its target but not put in its place: the caller commits it, so that
// files written on several threads at once take their places in order, or drops it, which removes it.
std::unique_ptr<AtomicFile> WritePictureBeside(const heightfield::GrayPicture& picture, const QString& fileName,
                                               std::string_view settingsText,
                                               const work::ProgressObserver* observer, int jpegQuality,
                                               const PngTuning& pngTuning, JpegDensity jpegDensity = {});
