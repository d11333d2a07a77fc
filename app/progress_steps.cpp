/*
 * Builds the labelled, weighted steps that a command hands to its progress display.
 */
#include "app/progress_steps.h"

#include <QFileInfo>

#include "files/step_weights.h"

work::StepProgress::Step RenderingStep(std::optional<ExportDepth> depth) {
  return {"Rendering\u2026", RenderWeight(depth)};
}

work::StepProgress::Step WritingStep(const QString& fileName, double weight) {
  // Directories are dropped: "out/a.png" reads "Writing a.png…".
  return {"Writing " + QFileInfo(fileName).fileName().toStdString() + "\u2026", weight};
}
