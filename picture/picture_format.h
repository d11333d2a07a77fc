#pragma once

#include <QString>

// How a file name is written. ".bmp" goes through the picture's own BMP writer; every other name goes to
// the encoder its extension names, and an extension no encoder claims (".BMP", ".PNG", none) to the
// encoders' default, BMP at 32 bits per pixel.
enum class PictureFileFormat { OwnBmp, Jpeg, Png, Gif, Tiff, CodecBmp };

// The extension: from the last ".", "\" or ":" of the name, if that is a ".", to the end ("." included);
// otherwise empty. "/" is an ordinary character here, and comparisons are case-sensitive.
QString FileExtension(const QString& fileName);

PictureFileFormat FormatForFileName(const QString& fileName);
