#pragma once

#include <QString>

#include "picture/file_formats.h"

// The extension: from the last ".", "\" or ":" of the name, if that is a ".", to the end ("." included);
// otherwise empty. "/" is an ordinary character here, and comparisons are case-sensitive.
QString FileExtension(const QString& fileName);

// How the gray picture is written under a file name: ".bmp" by the picture's own BMP writer; every other
// name by the encoder its extension names (the 8-bit rows of FileFormats()), and an extension no encoder
// claims (".BMP", ".PNG", none) by the encoders' default, BMP at 32 bits per pixel.
FileFormat FormatForFileName(const QString& fileName);
