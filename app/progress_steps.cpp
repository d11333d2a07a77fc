#include "app/progress_steps.h"

#include <QFileInfo>

#include "picture/step_weights.h"

heightfield::StepProgress::Step RenderingStep(std::optional<ExportDepth> depth) {
  return {"Rendering\u2026", RenderWeight(depth)};
}

heightfield::StepProgress::Step WritingStep(const QString& fileName, double weight) {
  return {"Writing " + QFileInfo(fileName).fileName().toStdString() + "\u2026", weight};
}
