#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/loop_files.h"
#include "heightfield/wave_settings.h"

// Room for a loop's files, worked out before a frame is rendered. A loop's frame count comes from
// settings, and settings come from anywhere (a file, a picture found on disk): two billion frames would
// otherwise render for days and fill the disk before failing. So the least each output can take is set
// against the free space where it goes, and a loop that cannot fit is refused with nothing written.

// The fewest bytes `output` of the loop can take, whatever the heights: for each file, the format's fixed
// parts, the settings text it carries (all formats but BMP and RAW), and its samples at the best ratio its
// coder can reach (deflate 1032:1, GIF's codes 4096:1 at 9 bits, JPEG 256:1), or whole for BMP and RAW. A sequence
// counts its frames of `options`' range, a flipbook its one sheet, an animated file every frame's chunks.
std::uint64_t LeastLoopBytes(const heightfield::WaveSettings& settings, const LoopOutput& output,
                             const LoopOptions& options, std::size_t settingsTextSize);

// Why the loop cannot fit, naming the output, the least it takes and the free space of its file system,
// or nothing when every file system the outputs go to has room for the least they take together. A
// folder that does not exist (or whose free space cannot be read) is left to the writer to report.
std::optional<std::string> LoopSpaceProblem(const heightfield::WaveSettings& settings,
                                            const std::vector<LoopOutput>& outputs, const LoopOptions& options,
                                            std::size_t settingsTextSize);
