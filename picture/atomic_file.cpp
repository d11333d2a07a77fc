/*
 * Opens the target file on construction and finishes it in Commit; both turn a failure into a
 * PictureFileError that names the file.
 */
#include "picture/atomic_file.h"

#include <cerrno>
#include <cstring>

AtomicFile::AtomicFile(const QString& fileName) : fileName_(fileName), file_(fileName) {
  // Unbuffered, so a write that fails does so in the call that made it, not at a later flush.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw PictureFileError("Cannot create file \"" + fileName.toStdString() + "\": " + file_.errorString().toStdString());
}

void AtomicFile::Commit() {
  errno = 0;
  if (file_.commit()) return;
  // commit() may report "Unknown error" for a failure whose reason only errno still holds.
  const int savedErrno = errno;
  // Asked for only after errno is saved, as further calls may overwrite it.
  QString reason = file_.errorString();
  if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && savedErrno != 0)
    reason = QString::fromLocal8Bit(std::strerror(savedErrno));
  ThrowWriteError(reason);
}

void AtomicFile::ThrowWriteError(const QString& reason) const {
  throw PictureFileError("Cannot write file \"" + fileName_.toStdString() + "\": " + reason.toStdString());
}
