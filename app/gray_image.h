#pragma once

#include <QImage>

#include "heightfield/gray_picture.h"

// The picture's gray bytes seen as a QImage, without a copy: its rows are stored unpadded, one byte a
// pixel. Valid while the picture lives and keeps its size.
inline QImage GrayImageView(const heightfield::GrayPicture& picture) {
  return QImage(picture.data(), picture.width(), picture.height(), picture.width(), QImage::Format_Grayscale8);
}
