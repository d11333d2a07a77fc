#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "heightfield/gray_picture.h"
#include "picture/jpeg/jpeg_density.h"

// What Qt's own writers made of a gray picture, before the project wrote the formats itself: the tests hold
// its writers to these bytes.

// A QImage of the picture's gray bytes, without a copy, as Qt's writers were given it.
inline QImage QtGrayImage(const heightfield::GrayPicture& picture) {
  return QImage(picture.data(), picture.width(), picture.height(), picture.width(), QImage::Format_Grayscale8);
}

// The JPEG file as it was written through Qt's JPEG writer: the picture at `quality`, then a non-empty
// `comment` put in its own segment right after the start-of-image marker. The image states the
// resolution Qt gives new images in this process unless `density` is given.
inline QByteArray QtJpeg(const heightfield::GrayPicture& picture, int quality, std::string_view comment = {},
                         std::optional<JpegDensity> density = std::nullopt) {
  QImage image = QtGrayImage(picture);
  if (density) {
    image.setDotsPerMeterX(density->dotsPerMetreX);
    image.setDotsPerMeterY(density->dotsPerMetreY);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image)) return {};
  if (!comment.empty()) {
    const auto length = static_cast<qsizetype>(std::min<std::size_t>(comment.size(), 65533));
    QByteArray segment("\xFF\xFE", 2);
    segment.append(static_cast<char>(((length + 2) >> 8) & 0xFF));
    segment.append(static_cast<char>((length + 2) & 0xFF));
    segment.append(comment.data(), length);
    bytes.insert(2, segment);
  }
  return bytes;
}
