#pragma once

#include <vector>

#include "cli/command_line.h"
#include "cli/output_plan.h"
#include "heightfield/wave_settings.h"
#include "picture/loop_files.h"

// How a run writes its -o files when the settings make a loop (more than one frame).
struct LoopPlan {
  std::vector<LoopOutput> outputs;  // one a -o, in order
  LoopOptions options;
};

// Each output's form: the flipbook with --flipbook, a numbered sequence for a name with a run of #, an
// animated file for any other .png or .gif. Throws UsageError for any other name, saying what to write
// instead, and for whatever WriteLoop would refuse (LoopProblem): a --range outside the loop, a flipbook
// too large, a frame rate the animated formats cannot hold.
LoopPlan PlanLoop(const RenderRequest& request, const OutputPlan& plan, const heightfield::WaveSettings& settings);
