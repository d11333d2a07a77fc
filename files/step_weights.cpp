#include "files/step_weights.h"

double RenderWeight(std::optional<ExportDepth> depth) {
  if (!depth) return 0.45;
  switch (*depth) {
    case ExportDepth::Bits16: return 0.7;
    // Binary32 heights fall back to the extended evaluation far more often than gray levels do.
    case ExportDepth::Float: return 4.0;
    case ExportDepth::Normals: return 1.8;
  }
  return 1.0;
}

double WriteWeight(PictureFileFormat format) {
  switch (format) {
    case PictureFileFormat::OwnBmp: return 0.3;
    case PictureFileFormat::CodecBmp: return 0.45;
    case PictureFileFormat::Jpeg: return 0.5;
    case PictureFileFormat::Png: return 0.6;
    case PictureFileFormat::Gif: return 0.5;
    case PictureFileFormat::Tiff: return 1.9;
  }
  return 1.0;
}

double WriteWeight(ExportKind kind) {
  switch (kind) {
    case ExportKind::Png16: return 1.7;
    case ExportKind::Tiff16: return 2.1;
    case ExportKind::Raw16: return 0.26;
    case ExportKind::FloatTiff: return 4.7;
    case ExportKind::Exr: return 6.5;
    case ExportKind::NormalMapOpenGl:
    case ExportKind::NormalMapDirectX: return 2.2;
  }
  return 1.0;
}
