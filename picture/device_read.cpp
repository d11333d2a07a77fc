/*
 * Turns a short or failed read into an exception, so callers get every byte asked for or none.
 */
#include "picture/device_read.h"

#include <string>

#include "picture/picture_file_error.h"

QByteArray ReadExactly(QIODevice& device, qint64 size, const char* format) {
  const QByteArray bytes = device.read(size);
  if (bytes.size() != size)
    throw PictureFileError(std::string("The ") + format + " file is damaged: it ends before its data does");
  return bytes;
}
