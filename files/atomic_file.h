#pragma once

#include <QSaveFile>
#include <QString>

// A file written beside its target and put in its place only when complete, so a failure never costs the
// user the picture the target held before, nor leaves half a file or a temporary one behind.
// Errors are PictureFileErrors naming the target: "Cannot create file ..." when it cannot be opened,
// "Cannot write file ..." with the system's reason when writing or committing fails.
class AtomicFile {
 public:
  explicit AtomicFile(const QString& fileName);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Without a Commit the temporary file is removed and the target left as it was.
  ~AtomicFile() = default;

  // Unbuffered: every write reaches the system at once, so a failure is seen at the write that caused it.
  QIODevice& device() { return file_; }
  // The open file's descriptor (−1 once it is committed).
  int handle() const { return file_.handle(); }
  const QString& fileName() const { return fileName_; }

  // Runs `write` on the device; a WriteFailure it throws becomes "Cannot write file ...".
  template <class Write>
  void WriteWith(Write&& write);

  void Commit();

 private:
  [[noreturn]] void ThrowWriteError(const QString& reason) const;

  QString fileName_;
  QSaveFile file_;
};

#include "picture/picture_file_error.h"

template <class Write>
void AtomicFile::WriteWith(Write&& write) {
  try {
    write(file_);
  } catch (const WriteFailure& failure) {
    ThrowWriteError(QString::fromStdString(failure.what()));
  }
}
