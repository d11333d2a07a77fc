#include "picture/jpeg/jpeg_encoder.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImageWriter>

#include "picture/device_read.h"
#include "picture/device_write.h"
#include "picture/gray_image.h"
#include "picture/picture_file_error.h"

namespace {

QByteArray EncodeJpeg(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image))
    throw PictureFileError("The JPEG encoder failed: " + writer.errorString().toStdString());
  return bytes;
}

// A JPEG comment segment (marker FF FE) right after the start-of-image marker. Its length field counts
// itself, so one segment holds at most 65533 bytes; a longer text is cut there, which no settings text
// reaches.
QByteArray WithJpegComment(QByteArray jpeg, std::string_view comment) {
  if (comment.empty() || jpeg.size() < 2) return jpeg;
  const auto length = static_cast<qsizetype>(std::min<std::size_t>(comment.size(), 65533));
  QByteArray segment("\xFF\xFE", 2);
  segment.append(static_cast<char>(((length + 2) >> 8) & 0xFF));
  segment.append(static_cast<char>((length + 2) & 0xFF));
  segment.append(comment.data(), length);
  jpeg.insert(2, segment);
  return jpeg;
}

}  // namespace

void WriteGrayJpeg(const heightfield::GrayPicture& picture, std::string_view settingsText, int quality,
                   QIODevice& device, const work::ProgressObserver* observer) {
  if (observer && observer->CancelRequested()) throw work::Cancelled();
  const QByteArray bytes = WithJpegComment(EncodeJpeg(GrayImageView(picture), quality), settingsText);
  WriteAll(device, bytes.constData(), bytes.size());
  if (observer) observer->Progress(picture.height(), picture.height());
}

std::optional<std::string> ReadJpegSettingsText(QIODevice& device) {
  // Segments follow the start-of-image marker, each FF, a marker byte and a length that counts itself,
  // until the start of scan, after which only entropy-coded data follows.
  if (ReadExactly(device, 2, "JPEG") != QByteArray("\xFF\xD8", 2)) return std::nullopt;
  for (;;) {
    QByteArray marker = ReadExactly(device, 2, "JPEG");
    while (Byte(marker, 0) == 0xFF && Byte(marker, 1) == 0xFF) marker = marker.mid(1) + ReadExactly(device, 1, "JPEG");
    if (Byte(marker, 0) != 0xFF) throw PictureFileError("The JPEG file is damaged: a segment does not start with a marker");
    const int code = Byte(marker, 1);
    if (code == 0xDA || code == 0xD9) return std::nullopt;  // start of scan, end of image
    const QByteArray lengthBytes = ReadExactly(device, 2, "JPEG");
    const int length = (Byte(lengthBytes, 0) << 8) | Byte(lengthBytes, 1);
    if (length < 2) throw PictureFileError("The JPEG file is damaged: a segment is shorter than its header");
    const QByteArray data = ReadExactly(device, length - 2, "JPEG");
    if (code == 0xFE) return data.toStdString();
  }
}
