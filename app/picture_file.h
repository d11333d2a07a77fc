#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QString>

#include "heightfield/gray_picture.h"

// A picture that could not be written; the message says which file and why.
class PictureFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a file name is written. ".bmp" goes through the picture's own BMP writer; every other name goes to
// the encoder its extension names, and an extension no encoder claims (".BMP", ".PNG", none) to the
// encoders' default, BMP at 32 bits per pixel.
enum class PictureFileFormat { OwnBmp, Jpeg, Png, Gif, Tiff, CodecBmp };

// The extension: from the last ".", "\" or ":" of the name, if that is a ".", to the end ("." included);
// otherwise empty. "/" is an ordinary character here, and comparisons are case-sensitive.
QString FileExtension(const QString& fileName);

PictureFileFormat FormatForFileName(const QString& fileName);

// The whole file's bytes for `picture` in `format`. Throws PictureFileError when the encoder fails.
QByteArray EncodePicture(const heightfield::GrayPicture& picture, PictureFileFormat format);

// Writes `picture` to `fileName` in the format its name asks for. The file is replaced only once all of it
// is written: on any failure an existing file keeps its old content and no partial file is left. An empty
// (0 x 0) picture is refused, so an existing file is never replaced by one that holds no image.
// Throws PictureFileError.
void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName);
