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

double WriteWeight(FileFormat format) { return RowOf(format).writeWeight; }
