/*
 * Renders a still once and saves it to any number of outputs as the plan says. With an export
 * depth the work goes to heights_, without one to picture_; Render fills the one that Save later
 * reads, so it has to come first. OutputSteps lists the same work as weighted steps for a progress
 * bar.
 */
#include "files/still_outputs.h"

#include "files/picture_files.h"
#include "files/step_weights.h"
#include "heightfield/render.h"
#include "picture/picture_file.h"
#include "picture/picture_format.h"

void StillOutputs::Render(const heightfield::WaveSettings& settings, heightfield::SettingsLog& log,
                          std::string_view decimalSeparator, const work::ProgressObserver* observer) {
  if (plan_.exportDepth) heights_.Render(settings, *plan_.exportDepth, log, decimalSeparator, observer);
  else {
    // The picture is written out, never shown: made ready watched, so a stop need not wait for a fresh
    // picture's first fill.
    heightfield::MakeRoom(settings, picture_, observer);
    heightfield::Render(settings, picture_, log, decimalSeparator, observer);
  }
}

void StillOutputs::Save(std::size_t index, const QString& fileName, std::string_view settingsText, int jpegQuality,
                        const work::ProgressObserver* observer) const {
  // at() throws for an index outside the plan; the 8-bit picture has no exports and ignores the
  // index.
  if (plan_.exportDepth) heights_.Save(plan_.exports.at(index).second, plan_.normalStrength, fileName, settingsText, observer);
  else SavePicture(picture_, fileName, settingsText, observer, jpegQuality);
}

std::vector<work::StepProgress::Step> OutputSteps(const QStringList& outputs, const OutputPlan& plan) {
  // Rendering comes first, so the step of outputs[i] is number i + 1.
  std::vector<work::StepProgress::Step> steps{{"Rendering", RenderWeight(plan.exportDepth)}};
  for (qsizetype i = 0; i < outputs.size(); ++i) {
    const QString& output = outputs[i];
    // exports holds one entry an output in the same order, so i serves both lists; the plan must
    // come from these same outputs.
    const double weight = plan.exportDepth ? WriteWeight(plan.exports[static_cast<std::size_t>(i)].second)
                                           : WriteWeight(FormatForFileName(output));
    steps.push_back({"Writing " + output.toStdString(), weight});
  }
  return steps;
}
