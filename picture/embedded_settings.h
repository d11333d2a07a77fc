#pragma once

#include <optional>
#include <string>

class QIODevice;

// The kinds of picture file we write, told by their first bytes, not by their names.
enum class PictureKind { NotAPicture, Png, Jpeg, Gif, Tiff, Exr, Bmp };
PictureKind PictureKindOf(QIODevice& device);

// The settings text a picture we wrote carries: the PNG text chunk, the JPEG comment segment, the TIFF
// image description, the GIF comment extension or the EXR settings attribute. Nothing when the picture
// carries none (a BMP never does). Reads only the file's headers and metadata, never its pixels' data
// beyond skipping it. Throws PictureFileError when the file is damaged.
std::optional<std::string> ReadEmbeddedSettingsText(QIODevice& device, PictureKind kind);
