/*
 * Opens the save file on construction and commits it on request, turning a failure of either into
 * a PictureFileError that names the target.
 */
#include "files/atomic_file.h"

#include <cerrno>

#include "picture/device_write.h"

AtomicFile::AtomicFile(const QString& fileName) : fileName_(fileName), file_(fileName) {
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw PictureFileError("Cannot create file \"" + fileName.toStdString() + "\": " + file_.errorString().toStdString());
}

void AtomicFile::Commit() {
  // Cleared first, so the value read after a failed commit cannot be left from an earlier call.
  errno = 0;
  if (file_.commit()) return;
  const int savedErrno = errno;
  ThrowWriteError(WriteFailureReason(file_, savedErrno));
}

void AtomicFile::ThrowWriteError(const QString& reason) const {
  throw PictureFileError("Cannot write file \"" + fileName_.toStdString() + "\": " + reason.toStdString());
}
