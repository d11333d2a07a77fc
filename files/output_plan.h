#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "files/height_export.h"
#include "heightfield/normal_map.h"
#include "picture/picture_file.h"

// What a run is asked to write, besides its outputs' names: the command line's options and a script's
// arguments alike, so both write the same files for the same request. The messages name the options as
// the command line spells them.
struct OutputOptions {
  std::optional<std::string> depth;                        // "8", "16" or "float"; none: as the names imply
  std::optional<heightfield::NormalConvention> normalMap;  // normal maps in place of heights
  double normalStrength = 1;
  int jpegQuality = kJpegQuality;
  std::optional<std::pair<int, int>> range;  // a loop's first and last frame, for numbered sequences
  bool flipbook = false;
  double framesPerSecond = 30;  // animated files
};

// Outputs that cannot be written as asked; the message says which and what would work.
class OutputRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a run writes its outputs: as the 8-bit picture, by the extension rule Save uses, or as exports of
// one depth, each file's kind told by its extension.
struct OutputPlan {
  std::optional<ExportDepth> exportDepth;              // none: the 8-bit picture
  std::vector<std::pair<QString, FileFormat>> exports;  // with exportDepth, one an output
  double normalStrength = 1;
};

// Pairs the depth (asked for, or the one .exr or .r16 imply) or the normal map with the outputs'
// extensions. Throws OutputRequestError naming the pairs that work.
OutputPlan PlanOutputs(const QStringList& outputs, const OutputOptions& options);

// The extensions the outputs of `depth` may have, from the table of formats: ".tif, .tiff, .exr".
std::string DepthExtensions(ExportDepth depth);
