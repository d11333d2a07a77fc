/*
 * Turns the requested names and options into the outputs and options WriteLoop takes, throwing
 * OutputRequestError for the first one that cannot be met.
 */
#include "files/loop_plan.h"

#include <string>

#include "files/frame_file_name.h"
#include "picture/picture_format.h"

LoopPlan PlanLoop(const QStringList& outputs, const OutputOptions& options, const OutputPlan& plan,
                  const heightfield::WaveSettings& settings) {
  LoopPlan loop;
  for (qsizetype i = 0; i < outputs.size(); ++i) {
    LoopOutput output;
    output.fileName = outputs[i];
    // Needs plan.exports in the same order as outputs; set before HoldsAnimation reads it below.
    if (plan.exportDepth) output.kind = plan.exports[static_cast<std::size_t>(i)].second;
    // Tested first, so with flipbook asked for, even a name with a run of "#" becomes one grid
    // picture.
    if (options.flipbook) {
      output.form = LoopForm::Flipbook;
    } else if (HasFrameNumberRun(output.fileName)) {
      output.form = LoopForm::Sequence;
    } else {
      output.form = LoopForm::Animated;
      if (!HoldsAnimation(output))
        throw OutputRequestError("\"" + output.fileName.toStdString() + "\" cannot hold the " +
                                 std::to_string(settings.xFrames) + " frames of the loop: write \"" +
                                 SequencePattern(output.fileName).toStdString() +
                                 "\" for a numbered sequence, or add --flipbook");
    }
    loop.outputs.push_back(output);
  }
  // Without a range, 0 and -1 stand: the whole loop.
  if (options.range) {
    loop.options.firstFrame = options.range->first;
    loop.options.lastFrame = options.range->second;
  }
  loop.options.framesPerSecond = options.framesPerSecond;
  loop.options.jpegQuality = options.jpegQuality;
  loop.options.normalStrength = plan.normalStrength;
  // Comes last because it judges the finished forms, range and rate together.
  if (const std::optional<std::string> problem = LoopProblem(settings, loop.outputs, loop.options))
    throw OutputRequestError(*problem);
  return loop;
}
