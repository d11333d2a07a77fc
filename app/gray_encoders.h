#pragma once

#include <QByteArray>
#include <QImage>

#include "heightfield/gray_picture.h"

// A GIF holding the picture exactly: a 256-entry gray palette whose index is the gray level.
// Throws PictureFileError when giflib fails.
QByteArray EncodeGrayGif(const heightfield::GrayPicture& picture);

// A BMP at 32 bits per pixel (blue, green, red, one unused byte), rows bottom-up, which Qt's BMP writer
// (24 bits per pixel) does not produce. `image` is in QImage::Format_RGB32.
QByteArray EncodeBmp32(const QImage& image);
