#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

// Every kind of file the program writes, one row each in FileFormats(): what it holds, the extensions it
// answers to, the bytes that open it, how it is compressed, how long it takes to write, and where its
// settings text is read back. Lists and decisions about files are made from this table, not from a switch
// of their own.
enum class FileFormat {
  // The gray picture, by the name Save is given (FormatForFileName).
  Bmp,       // ".bmp": the picture's own 24-bit writer
  Jpeg,
  Png,
  Gif,
  Tiff,
  CodecBmp,  // any other name: the encoders' default, BMP at 32 bits a pixel
  // The heights beyond 8 bits, chosen by an export's kind or a command line's depth.
  Png16,
  Tiff16,
  Raw16,
  FloatTiff,
  Exr,
  NormalMapOpenGl,
  NormalMapDirectX,
};

// What a format's files are made from: the 8-bit gray picture, 16-bit levels, binary32 heights, or double
// heights for a normal map.
enum class ExportDepth { Bits16, Float, Normals };

struct FileFormatRow {
  FileFormat format;
  std::optional<ExportDepth> depth;  // none: the 8-bit picture
  std::string_view description;      // as the Export dialog lists it; empty for the 8-bit picture
  std::string_view extensions[2];    // lower case, the first one added to a name without any
  std::string_view signatures[4];    // first bytes that tell its files (needed on a container's first row)
  int bytesPerPixel;                 // uncompressed
  unsigned bestRatio;                // samples per byte at the most its coder can shrink them (1: stored)
  double writeWeight;                // writing it, in the units of the progress plan (step_weights.h)
  // The settings text a file of this kind carries; nothing when it carries none. Throws PictureFileError
  // when the file is damaged.
  std::optional<std::string> (*readSettingsText)(QIODevice& device);
};

std::span<const FileFormatRow> FileFormats();

// The extensions of the rows `picks` takes, in the table's order, each once (only each row's first where
// `firstOnly`): what a file dialog's filter or a message lists.
std::vector<std::string_view> Extensions(const std::function<bool(const FileFormatRow&)>& picks,
                                         bool firstOnly = false);
const FileFormatRow& RowOf(FileFormat format);

// The format of a file we wrote, told by its first bytes, not by its name: the first row with a signature
// they start with (a 16-bit PNG is told as a PNG). None when no row's does.
std::optional<FileFormat> FormatOfContents(QIODevice& device);
