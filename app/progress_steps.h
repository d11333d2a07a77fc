#pragma once

#include <optional>

#include <QString>

#include "files/height_export.h"
#include "work/step_progress.h"

// The steps of a command as its progress dialog names them, weighed by how long each takes
// (picture/step_weights.h). `depth`: what is rendered, the 8-bit picture when none.
work::StepProgress::Step RenderingStep(std::optional<ExportDepth> depth);
work::StepProgress::Step WritingStep(const QString& fileName, double weight);
