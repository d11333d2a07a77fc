/*
 * Hands a buffer to a device until all of it is taken, and words a failure from Qt's error or,
 * failing that, from errno.
 */
#include "picture/device_write.h"

#include <cerrno>
#include <cstring>

#include <QFileDevice>
#include <QIODevice>

#include "picture/picture_file_error.h"

QString WriteFailureReason(const QIODevice& device, int savedErrno) {
  const auto* file = qobject_cast<const QFileDevice*>(&device);
  const bool qtKnows = file ? file->error() != QFileDevice::NoError : !device.errorString().isEmpty();
  const QString qtReason = device.errorString();
  if (qtKnows && !qtReason.isEmpty() && qtReason != QLatin1String("Unknown error")) return qtReason;
  if (savedErrno != 0) return QString::fromLocal8Bit(std::strerror(savedErrno));
  return qtReason.isEmpty() ? QStringLiteral("Unknown error") : qtReason;
}

void WriteAll(QIODevice& device, const void* data, qint64 size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // Cleared so that an earlier call's errno is not reported as this write's reason.
    errno = 0;
    const qint64 written = device.write(bytes, size);
    // Zero counts as failure too, or the loop would never end.
    if (written <= 0) {
      const int savedErrno = errno;
      throw WriteFailure(WriteFailureReason(device, savedErrno).toStdString());
    }
    bytes += written;
    size -= written;
  }
}
