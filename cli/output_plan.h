#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "cli/command_line.h"
#include "picture/height_export.h"

// How a run writes its -o files: as the 8-bit picture, by the extension rule Save uses, or as exports of
// one depth, each file's kind told by its extension.
struct OutputPlan {
  std::optional<ExportDepth> exportDepth;              // none: the 8-bit picture
  std::vector<std::pair<QString, ExportKind>> exports;  // with exportDepth, one a -o
  double normalStrength = 1;
};

// Pairs the depth (--depth, or the one .exr or .r16 imply) or --normal-map with the outputs' extensions.
// Throws UsageError naming the pairs that work.
OutputPlan PlanOutputs(const RenderRequest& request);
