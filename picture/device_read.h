#pragma once

#include <QByteArray>
#include <QIODevice>

// Reading the few header bytes the settings readers look at in a picture file.

// Exactly `size` bytes, or PictureFileError "The <format> file is damaged: it ends before its data does".
QByteArray ReadExactly(QIODevice& device, qint64 size, const char* format);

// The byte at `at`, from 0 to 255.
inline int Byte(const QByteArray& bytes, qsizetype at) { return static_cast<unsigned char>(bytes[at]); }
