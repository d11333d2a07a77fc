#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "files/height_export.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "picture/picture_file.h"
#include "work/progress.h"

// The files of a loop (WaveSettings::xFrames frames), for the command line and the window alike, so that
// both write the same bytes: each frame is rendered by heightfield::RenderFrame (through ExportHeights for
// the export kinds) and written by the writers a still picture goes through.

// How one output holds the loop.
enum class LoopForm {
  Sequence,  // one file a frame, named by the output's run of "#" (frame_file_name.h)
  Flipbook,  // one picture of all frames on a grid (heightfield/flipbook_layout.h)
  Animated,  // one animated PNG or GIF that plays forever
};

struct LoopOutput {
  QString fileName;
  // None: the 8-bit picture, in the format its name asks for, as SavePicture writes it. Otherwise the
  // export written, as ExportHeights::Save writes it.
  std::optional<FileFormat> kind;
  LoopForm form = LoopForm::Sequence;
};

struct LoopOptions {
  // The frames of the sequences, first and last included; -1 for the last frame of the loop. Flipbooks
  // and animated files always hold the whole loop.
  int firstFrame = 0;
  int lastFrame = -1;
  double framesPerSecond = 30;  // animated files
  int jpegQuality = kJpegQuality;
  JpegDensity jpegDensity;  // the window's differs from the command line's (jpeg_density.h)
  double normalStrength = 1;  // normal maps
};

// The largest flipbook side, the largest picture a render makes: past it, the grid alone would outgrow
// what a picture of any depth may take. Cells no frame fills hold the sample of height 0: gray 127, level
// 32768, 0.0f, a flat normal (128, 128, 255).
inline constexpr int kFlipbookMaxSide = heightfield::kMaxPictureSide;

// Whether `output` can be written as an animated file: an 8-bit .png or .gif, a 16-bit PNG or a normal map.
bool HoldsAnimation(const LoopOutput& output);

// A frame's render that failed: a fault, a picture too large, memory that could not be had. The message
// is the one a still render gives, with the frame named after it: "Floating point division by zero.
// (frame 3)".
class LoopFrameError : public std::runtime_error {
 public:
  LoopFrameError(int frame, const std::string& stillMessage);
  int frame() const { return frame_; }
  const std::string& stillMessage() const { return stillMessage_; }

 private:
  int frame_;
  std::string stillMessage_;
};

// The refusals WriteLoop makes before it renders anything, as a message, or nothing when `outputs` can be
// written: a frame range outside the loop, or one asked of a form other than a sequence; a sequence
// without a run of "#"; a flipbook larger than kFlipbookMaxSide a side; an animated output that is not a
// PNG (8-bit, 16-bit or a normal map) or an 8-bit GIF; a frame rate either animated format refuses; a
// normal strength that is not finite.
std::optional<std::string> LoopProblem(const heightfield::WaveSettings& settings, const std::vector<LoopOutput>& outputs,
                                       const LoopOptions& options);

// Writes every output of the loop `settings` describe, each with `settingsText` inside where its format
// has room. Every output's depth (8-bit, or its FileFormat's ExportDepth) must be the same.
// The sequences are written frame by frame, one frame rendered at a time and written to each of them;
// then the flipbooks, whose grid is the one picture held whole; then each animated file, its frames
// rendered as its writer asks for them. Every file is written atomically, as the still writers do.
// The peak line goes to `log` once, from the first frame rendered.
// `observer` hears of one forward-only bar over every frame rendered and every file written, with each
// step's label ("Frame 3 of 64", "Writing ripple_0002.png"), and may cancel.
// Throws PictureFileError for what LoopProblem refuses and for a loop whose least size does not fit where
// it goes (LoopSpaceProblem), both before anything is rendered, and for a file that
// cannot be written, LoopFrameError for a frame that cannot be rendered, work::Cancelled; files
// already written stay, no later one is started.
void WriteLoop(const heightfield::WaveSettings& settings, std::string_view settingsText,
               const std::vector<LoopOutput>& outputs, const LoopOptions& options, heightfield::SettingsLog& log,
               std::string_view decimalSeparator, const work::ProgressObserver* observer = nullptr);
