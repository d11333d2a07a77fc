#pragma once

#include <optional>

#include "picture/file_formats.h"

// How long each step of a command is expected to take, relative to the others, for one progress bar over
// them all (work::StepProgress). Seconds a step took at 8192 x 8192 on the two-core development
// machine, for a busy scene; each scales with the pixel count like the rest, so only the ratios count.
// They are estimates for a person watching a bar, not promises: a wrong one makes the bar's pace uneven,
// never makes it go back.

// Rendering the 8-bit picture (no depth) or the heights of an export depth.
double RenderWeight(std::optional<ExportDepth> depth);

// Writing a file of `format`: its FileFormats() row's weight, in the same seconds.
double WriteWeight(FileFormat format);
