#pragma once

#include <QtGlobal>

class QIODevice;

// Writes all `size` bytes to `device`, going on after short writes. Throws WriteFailure with the system's
// reason when the device takes no more: a full disk must not pass for a finished file.
void WriteAll(QIODevice& device, const void* data, qint64 size);
