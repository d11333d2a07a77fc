#pragma once

#include <vector>

#include <QStringList>

#include "files/loop_files.h"
#include "files/output_plan.h"
#include "heightfield/wave_settings.h"

// How a run writes its outputs when the settings make a loop (more than one frame).
struct LoopPlan {
  std::vector<LoopOutput> outputs;  // one an output, in order
  LoopOptions options;
};

// Each output's form: the flipbook when asked for, a numbered sequence for a name with a run of #, an
// animated file for any other .png or .gif. Throws OutputRequestError for any other name, saying what to
// write instead, and for whatever WriteLoop would refuse (LoopProblem): a range outside the loop, a
// flipbook too large, a frame rate the animated formats cannot hold.
LoopPlan PlanLoop(const QStringList& outputs, const OutputOptions& options, const OutputPlan& plan,
                  const heightfield::WaveSettings& settings);
