#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Why a write or commit on `device` failed, in the system's words. Qt keeps the system's reason only for
// some failures ("Unknown error" for a short write on a full disk, and after a failed commit), so the
// caller reads errno right after the failing call and passes it; it is used when Qt has nothing better.
QString WriteFailureReason(const QIODevice& device, int savedErrno);

// Writes all `size` bytes to `device`, going on after short writes. Throws WriteFailure with the system's
// reason when the device takes no more: a full disk must not pass for a finished file.
void WriteAll(QIODevice& device, const void* data, qint64 size);
