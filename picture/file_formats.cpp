#include "picture/file_formats.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <QByteArray>
#include <QIODevice>

#include "picture/exr/exr_encoder.h"
#include "picture/gif/gif_encoder.h"
#include "picture/jpeg/jpeg_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/tiff/tiff_encoder.h"

namespace {

using namespace std::string_view_literals;

// The best any coder reaches, as samples per byte of output:
// deflate codes at best a match of 258 bytes in 2 bits;
constexpr unsigned kDeflateBest = 1032;
// a GIF's codes are 9 bits or more for 256 grays, each for at most 4096 samples (its table's size);
constexpr unsigned kGifBest = 4096;
// a JPEG's 8 x 8 block takes at least a DC code and an end-of-block code, a bit each.
constexpr unsigned kJpegBest = 256;

std::optional<std::string> NoSettings(QIODevice&) { return std::nullopt; }

constexpr std::string_view kPng = "\x89PNG\r\n\x1A\n"sv;
constexpr std::string_view kExr = "\x76\x2F\x31\x01"sv;

// The write weights are seconds a file took at 8192 x 8192 on the two-core development machine, for a busy
// scene, in the units of files/step_weights.h. A container several formats share (PNG, TIFF) is told by
// its 8-bit row, the first: FormatOfContents answers that one.
constexpr std::array kRows = {
    FileFormatRow{FileFormat::Png, {}, ""sv, {".png"sv}, {kPng}, 1, kDeflateBest, 0.6, ReadPngSettingsText},
    FileFormatRow{FileFormat::Gif, {}, ""sv, {".gif"sv}, {"GIF87a"sv, "GIF89a"sv}, 1, kGifBest, 0.5, ReadGifSettingsText},
    // TIFF opens with its byte order and a version: 42 for classic files, 43 for BigTIFF.
    FileFormatRow{FileFormat::Tiff, {}, ""sv, {".tif"sv, ".tiff"sv}, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv}, 1,
                  kDeflateBest, 1.9, ReadTiffSettingsText},
    FileFormatRow{FileFormat::Jpeg, {}, ""sv, {".jpg"sv, ".jpeg"sv}, {"\xFF\xD8\xFF"sv}, 1, kJpegBest, 0.5,
                  ReadJpegSettingsText},
    FileFormatRow{FileFormat::Bmp, {}, ""sv, {".bmp"sv}, {"BM"sv}, 3, 1, 0.3, NoSettings},
    FileFormatRow{FileFormat::CodecBmp, {}, ""sv, {}, {"BM"sv}, 3, 1, 0.45, NoSettings},
    FileFormatRow{FileFormat::Png16, ExportDepth::Bits16, "16-bit PNG"sv, {".png"sv}, {kPng}, 2, kDeflateBest, 1.7,
                  ReadPngSettingsText},
    FileFormatRow{FileFormat::Tiff16, ExportDepth::Bits16, "16-bit TIFF"sv, {".tif"sv, ".tiff"sv}, {}, 2,
                  kDeflateBest, 2.1, ReadTiffSettingsText},
    FileFormatRow{FileFormat::Raw16, ExportDepth::Bits16, "16-bit RAW"sv, {".r16"sv}, {}, 2, 1, 0.26, NoSettings},
    FileFormatRow{FileFormat::FloatTiff, ExportDepth::Float, "Float TIFF"sv, {".tif"sv, ".tiff"sv}, {}, 4,
                  kDeflateBest, 4.7, ReadTiffSettingsText},
    FileFormatRow{FileFormat::Exr, ExportDepth::Float, "OpenEXR"sv, {".exr"sv}, {kExr}, 4, kDeflateBest, 6.5,
                  ReadExrSettingsText},
    FileFormatRow{FileFormat::NormalMapOpenGl, ExportDepth::Normals, "Normal map, OpenGL"sv, {".png"sv}, {kPng}, 3,
                  kDeflateBest, 2.2, ReadPngSettingsText},
    FileFormatRow{FileFormat::NormalMapDirectX, ExportDepth::Normals, "Normal map, DirectX"sv, {".png"sv}, {kPng}, 3,
                  kDeflateBest, 2.2, ReadPngSettingsText},
};

}  // namespace

std::span<const FileFormatRow> FileFormats() { return kRows; }

std::vector<std::string_view> Extensions(const std::function<bool(const FileFormatRow&)>& picks, bool firstOnly) {
  std::vector<std::string_view> names;
  for (const FileFormatRow& row : kRows) {
    if (!picks(row)) continue;
    for (std::string_view extension : row.extensions) {
      if (extension.empty()) break;
      if (std::find(names.begin(), names.end(), extension) == names.end()) names.push_back(extension);
      if (firstOnly) break;
    }
  }
  return names;
}

const FileFormatRow& RowOf(FileFormat format) {
  for (const FileFormatRow& row : kRows)
    if (row.format == format) return row;
  throw std::logic_error("a file format without a row in the table");
}

std::optional<FileFormat> FormatOfContents(QIODevice& device) {
  const QByteArray head = device.peek(8);
  for (const FileFormatRow& row : kRows)
    for (std::string_view signature : row.signatures)
      if (!signature.empty() && head.startsWith(QByteArrayView(signature.data(), std::ssize(signature))))
        return row.format;
  return std::nullopt;
}
