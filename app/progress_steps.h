#pragma once

#include <optional>

#include <QString>

#include "heightfield/step_progress.h"
#include "picture/height_export.h"

// The steps of a command as its progress dialog names them, weighed by how long each takes
// (picture/step_weights.h). `depth`: what is rendered, the 8-bit picture when none.
heightfield::StepProgress::Step RenderingStep(std::optional<ExportDepth> depth);
heightfield::StepProgress::Step WritingStep(const QString& fileName, double weight);
