#include "picture/loop_files.h"

#include <cmath>
#include <compare>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <new>
#include <optional>
#include <utility>

#include "heightfield/flipbook_layout.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"
#include "heightfield/step_runs.h"
#include "heightfield/user_message.h"
#include "picture/animated_gif.h"
#include "picture/animated_png.h"
#include "picture/atomic_file.h"
#include "picture/frame_file_name.h"
#include "picture/height_files.h"
#include "picture/loop_space.h"
#include "picture/picture_format.h"
#include "picture/step_weights.h"

namespace {

std::string Quoted(const QString& name) { return "\"" + name.toStdString() + "\""; }

std::optional<ExportDepth> DepthOfOutput(const LoopOutput& output) {
  if (output.kind) return DepthOf(*output.kind);
  return std::nullopt;
}

bool IsNormalMap(const LoopOutput& output) {
  return output.kind == ExportKind::NormalMapOpenGl || output.kind == ExportKind::NormalMapDirectX;
}

heightfield::NormalConvention ConventionOf(ExportKind kind) {
  return kind == ExportKind::NormalMapDirectX ? heightfield::NormalConvention::DirectX
                                              : heightfield::NormalConvention::OpenGl;
}

bool AnimatedGif(const LoopOutput& output) {
  return !output.kind && FormatForFileName(output.fileName) == PictureFileFormat::Gif;
}

double WriteWeightOf(const LoopOutput& output) {
  return output.kind ? WriteWeight(*output.kind) : WriteWeight(FormatForFileName(output.fileName));
}

int LastFrame(const heightfield::WaveSettings& settings, const LoopOptions& options) {
  return options.lastFrame < 0 ? settings.xFrames - 1 : options.lastFrame;
}

std::string FrameLabel(int counted, int count) {
  return "Frame " + std::to_string(counted) + " of " + std::to_string(count);
}

// Renders the frames of one depth, the peak line logged by the first only: every frame has the same peak,
// and the log is the still render's. Frames asked for in order are rendered several at a time
// (heightfield::RenderFrames shares their common work), as many as fit a memory budget, and handed out
// one by one; a fault in one of them is reported when that frame is asked for, after the ones before it.
class FrameRenderer {
 public:
  FrameRenderer(const heightfield::WaveSettings& settings, std::optional<ExportDepth> depth,
                heightfield::SettingsLog& log, bool& peakLogged, std::string_view decimalSeparator)
      : settings_(settings), depth_(depth), log_(log), peakLogged_(peakLogged), separator_(decimalSeparator) {}

  // Makes frame `frame` the current one; `last` is the last frame the caller will ask for in this run,
  // which may be rendered ahead.
  void Render(int frame, int last, const heightfield::ProgressObserver* observer) {
    if (!Cached(frame)) RenderAhead(frame, last, observer);
    else if (observer) observer->Progress(1, 1);
    if (fault_ && fault_->first == frame) throw LoopFrameError(frame, fault_->second);
    const auto index = static_cast<std::size_t>(frame - cacheFirst_);
    nextUntaken_ = frame + 1;  // its samples move out: a later run renders it again
    const heightfield::NormalEdges edges =
        settings_.xTile ? heightfield::NormalEdges::Wrap : heightfield::NormalEdges::Clamp;
    if (!depth_) picture_ = std::move(pictures_[index]);
    else if (*depth_ == ExportDepth::Bits16) heights_.Adopt(std::move(levels_[index]), edges);
    else if (*depth_ == ExportDepth::Float) heights_.Adopt(std::move(floats_[index]), edges);
    else heights_.Adopt(std::move(doubles_[index]), edges);
  }

  const heightfield::GrayPicture& picture() const { return picture_; }
  const ExportHeights& heights() const { return heights_; }

 private:
  // About this much memory for frames rendered ahead.
  static constexpr std::int64_t kAheadBytes = std::int64_t{256} << 20;
  // Frames from this size on are made ready piece by piece, watched.
  static constexpr std::int64_t kWatchedFillBytes = std::int64_t{64} << 20;

  bool Cached(int frame) const {
    return frame >= nextUntaken_ && frame < cacheFirst_ + cacheCount_ && !(fault_ && frame > fault_->first);
  }

  std::int64_t FrameBytes() const {
    const std::int64_t pixels = std::int64_t{std::max(0, settings_.xTextureSize[0])} * std::max(0, settings_.xTextureSize[1]);
    if (!depth_) return pixels;
    switch (*depth_) {
      case ExportDepth::Bits16: return 2 * pixels;
      case ExportDepth::Float: return 4 * pixels;
      case ExportDepth::Normals: return 8 * pixels;
    }
    return pixels;
  }

  template <class Target>
  void RenderInto(std::vector<Target>& targets, int first, int count, heightfield::SettingsLog& log,
                  const heightfield::ProgressObserver* observer) {
    // Frames handed out before were moved from: fresh ones are made.
    targets.clear();
    targets.resize(static_cast<std::size_t>(count));
    // A large frame's first fill takes a second or more: made ready watched, so a stop need not wait for
    // it. Small ones are sized on all cores by the render itself.
    if (FrameBytes() >= kWatchedFillBytes)
      for (Target& target : targets) heightfield::MakeRoom(settings_, target, observer);
    heightfield::RenderFrames(settings_, first, std::span<Target>(targets), log, separator_, observer);
  }

  void RenderAhead(int frame, int last, const heightfield::ProgressObserver* observer) {
    const std::int64_t byBudget = std::max<std::int64_t>(1, kAheadBytes / std::max<std::int64_t>(1, FrameBytes()));
    const int count = static_cast<int>(std::min<std::int64_t>({byBudget, 32, std::int64_t{last} - frame + 1}));
    heightfield::DiscardingLog discard;
    heightfield::SettingsLog& log = peakLogged_ ? static_cast<heightfield::SettingsLog&>(discard) : log_;
    peakLogged_ = true;
    cacheFirst_ = frame;
    nextUntaken_ = frame;
    cacheCount_ = 0;
    fault_.reset();
    try {
      if (!depth_) RenderInto(pictures_, frame, count, log, observer);
      else if (*depth_ == ExportDepth::Bits16) RenderInto(levels_, frame, count, log, observer);
      else if (*depth_ == ExportDepth::Float) RenderInto(floats_, frame, count, log, observer);
      else RenderInto(doubles_, frame, count, log, observer);
      cacheCount_ = count;
    } catch (const heightfield::FrameFault& fault) {
      // The frames before the faulting one are complete: they are written before the fault is told.
      cacheCount_ = fault.frame() - frame + 1;
      fault_.emplace(fault.frame(), heightfield::UserMessage(fault.what()));
    } catch (const std::bad_alloc&) {
      throw LoopFrameError(frame, "Not enough memory to complete the command.");
    } catch (const std::runtime_error& error) {
      throw LoopFrameError(frame, heightfield::UserMessage(error.what()));
    }
  }

  const heightfield::WaveSettings& settings_;
  std::optional<ExportDepth> depth_;
  heightfield::SettingsLog& log_;
  bool& peakLogged_;
  std::string_view separator_;
  heightfield::GrayPicture picture_;
  ExportHeights heights_;
  int cacheFirst_ = 0;
  int cacheCount_ = 0;
  int nextUntaken_ = 0;
  std::optional<std::pair<int, std::string>> fault_;  // the frame that faulted, and the message
  std::vector<heightfield::GrayPicture> pictures_;
  std::vector<heightfield::HeightMap<std::uint16_t>> levels_;
  std::vector<heightfield::HeightMap<float>> floats_;
  std::vector<heightfield::HeightMap<double>> doubles_;
};

// The rows of the rendered frame as an animated PNG's writer takes them: the rows its still PNG holds.
PngRows PngRowsOf(const FrameRenderer& frame, const LoopOutput& output, double normalStrength) {
  if (!output.kind) return GrayPictureRows(frame.picture());
  if (*output.kind == ExportKind::Png16) return Gray16Rows(frame.heights().Levels());
  return NormalMapRows(frame.heights().Doubles(), ConventionOf(*output.kind), normalStrength, frame.heights().Edges());
}

// A flipbook's picture while its cells are filled, in the samples of its output's depth (normal maps as
// their RGB bytes, three to a pixel).
struct FlipbookGrid {
  heightfield::FlipbookLayout layout;
  heightfield::GrayPicture gray;
  heightfield::HeightMap<std::uint16_t> levels;
  heightfield::HeightMap<float> floats;
  std::vector<std::uint8_t> rgb;
};

template <class Sample>
void PasteRows(const Sample* from, int width, int height, int channels, Sample* grid, std::int64_t gridWidth,
               int column, int row) {
  const auto rowSamples = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) {
    const auto gridY = static_cast<std::size_t>(row) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y);
    Sample* to = grid + (gridY * static_cast<std::size_t>(gridWidth) + static_cast<std::size_t>(column) *
                                                                           static_cast<std::size_t>(width)) *
                            static_cast<std::size_t>(channels);
    std::memcpy(to, from + static_cast<std::size_t>(y) * rowSamples, rowSamples * sizeof(Sample));
  }
}

template <class Sample>
heightfield::HeightMap<Sample> FlatMap(const heightfield::FlipbookLayout& layout, Sample flat) {
  heightfield::HeightMap<Sample> map;
  map.width = static_cast<int>(layout.width);
  map.height = static_cast<int>(layout.height);
  map.samples.assign(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height), flat);
  return map;
}

// What the cells of a flipbook's grid hold: gray levels (neither set), the heights of one depth, or the
// normals of one convention. Outputs whose cells hold the same share one grid.
struct CellContent {
  std::optional<ExportDepth> depth;
  std::optional<ExportKind> normals;
  auto operator<=>(const CellContent&) const = default;
};

CellContent CellContentOf(const LoopOutput& output) {
  if (!output.kind) return {};
  if (IsNormalMap(output)) return {ExportDepth::Normals, *output.kind};
  return {DepthOf(*output.kind), std::nullopt};
}

void Paste(FlipbookGrid& grid, const LoopOutput& output, const FrameRenderer& frame, int index, double normalStrength) {
  const heightfield::FlipbookLayout& layout = grid.layout;
  const int column = layout.ColumnOf(index), row = layout.RowOf(index);
  if (!output.kind) {
    const heightfield::GrayPicture& picture = frame.picture();
    PasteRows(picture.data(), picture.width(), picture.height(), 1, grid.gray.data(), layout.width, column, row);
    return;
  }
  switch (DepthOf(*output.kind)) {
    case ExportDepth::Bits16: {
      const auto& levels = frame.heights().Levels();
      return PasteRows(levels.samples.data(), levels.width, levels.height, 1, grid.levels.samples.data(), layout.width,
                       column, row);
    }
    case ExportDepth::Float: {
      const auto& floats = frame.heights().Floats();
      return PasteRows(floats.samples.data(), floats.width, floats.height, 1, grid.floats.samples.data(), layout.width,
                       column, row);
    }
    case ExportDepth::Normals: {
      // Each frame's own normal map, so a tile's cells wrap at their own edges, not into their neighbours.
      const auto& heights = frame.heights().Doubles();
      std::vector<std::uint8_t> normals(static_cast<std::size_t>(heights.width) * static_cast<std::size_t>(heights.height) * 3);
      for (int y = 0; y < heights.height; ++y)
        heightfield::NormalMapRow(heights, y, normalStrength, ConventionOf(*output.kind),
                                  normals.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(heights.width) * 3,
                                  frame.heights().Edges());
      return PasteRows(normals.data(), heights.width, heights.height, 3, grid.rgb.data(), layout.width, column, row);
    }
  }
}

FlipbookGrid FlatGrid(const heightfield::FlipbookLayout& layout, const LoopOutput& output) {
  FlipbookGrid grid;
  grid.layout = layout;
  const int width = static_cast<int>(layout.width), height = static_cast<int>(layout.height);
  if (!output.kind) {
    grid.gray = heightfield::GrayPicture(width, height, 127);
    return grid;
  }
  switch (DepthOf(*output.kind)) {
    case ExportDepth::Bits16: grid.levels = FlatMap<std::uint16_t>(layout, 32768); break;
    case ExportDepth::Float: grid.floats = FlatMap<float>(layout, 0.0f); break;
    case ExportDepth::Normals:
      grid.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
      for (std::size_t i = 0; i < grid.rgb.size(); i += 3) {
        grid.rgb[i] = 128;
        grid.rgb[i + 1] = 128;
        grid.rgb[i + 2] = 255;
      }
      break;
  }
  return grid;
}

void SaveGrid(const FlipbookGrid& grid, const LoopOutput& output, std::string_view settingsText,
              const heightfield::ProgressObserver* observer, const LoopOptions& options) {
  const QString& name = output.fileName;
  if (!output.kind) return SavePicture(grid.gray, name, settingsText, observer, options.jpegQuality);
  switch (*output.kind) {
    case ExportKind::Png16: return SaveHeights16(grid.levels, Height16File::Png, name, settingsText, observer);
    case ExportKind::Tiff16: return SaveHeights16(grid.levels, Height16File::Tiff, name, settingsText, observer);
    case ExportKind::Raw16: return SaveHeights16(grid.levels, Height16File::Raw, name, settingsText, observer);
    case ExportKind::FloatTiff: return SaveHeightsFloat(grid.floats, HeightFloatFile::Tiff, name, settingsText, observer);
    case ExportKind::Exr: return SaveHeightsFloat(grid.floats, HeightFloatFile::Exr, name, settingsText, observer);
    case ExportKind::NormalMapOpenGl:
    case ExportKind::NormalMapDirectX: {
      const std::uint8_t* bytes = grid.rgb.data();
      const auto rowBytes = static_cast<std::size_t>(grid.layout.width) * 3;
      const PngRows rows{static_cast<int>(grid.layout.width), static_cast<int>(grid.layout.height), PngPixels::Rgb8,
                         [bytes, rowBytes](int y, std::uint8_t* row) {
                           std::memcpy(row, bytes + static_cast<std::size_t>(y) * rowBytes, rowBytes);
                         }};
      AtomicFile file(name);
      file.WriteWith([&](QIODevice& device) { WritePng(rows, settingsText, device, observer); });
      file.Commit();
      return;
    }
  }
}

// Hands an animated file's writer, which counts rows over the whole loop, the write step of the frame
// being written, which counts that frame's rows.
class FrameWriteObserver : public heightfield::ProgressObserver {
 public:
  explicit FrameWriteObserver(const heightfield::ProgressObserver* whole) : whole_(whole) {}

  void StartFrame(const heightfield::StepRuns::Step& step, std::int64_t rowsBefore, std::int64_t rows) {
    const std::lock_guard lock(mutex_);
    step_ = step;
    rowsBefore_ = rowsBefore;
    rows_ = rows;
  }
  void Progress(std::int64_t done, std::int64_t) const override {
    const std::lock_guard lock(mutex_);
    if (step_) step_->Progress(done - rowsBefore_, rows_);
  }
  bool CancelRequested() const override { return whole_ && whole_->CancelRequested(); }

 private:
  const heightfield::ProgressObserver* whole_;
  mutable std::mutex mutex_;
  std::optional<heightfield::StepRuns::Step> step_;
  std::int64_t rowsBefore_ = 0;
  std::int64_t rows_ = 0;
};

}  // namespace

bool HoldsAnimation(const LoopOutput& output) {
  if (!output.kind) {
    const PictureFileFormat format = FormatForFileName(output.fileName);
    return format == PictureFileFormat::Png || format == PictureFileFormat::Gif;
  }
  return *output.kind == ExportKind::Png16 || IsNormalMap(output);
}

LoopFrameError::LoopFrameError(int frame, const std::string& stillMessage)
    : std::runtime_error(stillMessage + " (frame " + std::to_string(frame) + ")"), frame_(frame),
      stillMessage_(stillMessage) {}

std::optional<std::string> LoopProblem(const heightfield::WaveSettings& settings, const std::vector<LoopOutput>& outputs,
                                       const LoopOptions& options) {
  const int frames = settings.xFrames;
  const int first = options.firstFrame, last = LastFrame(settings, options);
  if (first < 0 || first > last || last >= frames)
    return "Frames " + std::to_string(first) + " to " + std::to_string(last) + " are not in the loop: its " +
           std::to_string(frames) + " frames are 0 to " + std::to_string(frames - 1);
  const bool whole = first == 0 && last == frames - 1;
  bool animated = false, gif = false;
  for (const LoopOutput& output : outputs) {
    switch (output.form) {
      case LoopForm::Sequence:
        if (!HasFrameNumberRun(output.fileName))
          return Quoted(output.fileName) + " has no run of # for the frame number";
        break;
      case LoopForm::Flipbook: {
        if (!whole) return "A range of frames is for numbered sequences; " + Quoted(output.fileName) + " holds the whole loop";
        const heightfield::FlipbookLayout layout =
            heightfield::LayOutFlipbook(frames, settings.xTextureSize[0], settings.xTextureSize[1]);
        if (layout.width > kFlipbookMaxSide || layout.height > kFlipbookMaxSide)
          return "A flipbook of " + std::to_string(frames) + " frames of " + std::to_string(settings.xTextureSize[0]) +
                 " x " + std::to_string(settings.xTextureSize[1]) + " pixels would be " + std::to_string(layout.width) +
                 " x " + std::to_string(layout.height) + " pixels; a flipbook is at most " +
                 std::to_string(kFlipbookMaxSide) + " pixels a side";
        break;
      }
      case LoopForm::Animated:
        if (!whole) return "A range of frames is for numbered sequences; " + Quoted(output.fileName) + " holds the whole loop";
        if (!HoldsAnimation(output))
          return Quoted(output.fileName) + " cannot hold an animation: animated files are .png (8-bit, 16-bit or a normal map) or .gif (8-bit)";
        animated = true;
        gif = gif || AnimatedGif(output);
        break;
    }
    if (IsNormalMap(output) && !std::isfinite(options.normalStrength))
      return "The normal map strength must be a finite number";
  }
  if (animated) {
    try {
      ApngFrameDelayFor(options.framesPerSecond);
    } catch (const PictureFileError&) {
      // The encoder's own words speak of its failure; here nothing has failed yet.
      return "An animated PNG shows a frame for 1/65535 to 65535 seconds; " +
             QString::number(options.framesPerSecond).toStdString() + " frames a second is outside that";
    }
    // A GIF frame shows for whole centiseconds, at most 65535 of them; the spread of the rounding is kept clear.
    if (gif && 100 / options.framesPerSecond > 65534)
      return "A GIF shows a frame for at most 655.34 seconds: give more frames a second";
  }
  return std::nullopt;
}

void WriteLoop(const heightfield::WaveSettings& settings, std::string_view settingsText,
               const std::vector<LoopOutput>& outputs, const LoopOptions& options, heightfield::SettingsLog& log,
               std::string_view decimalSeparator, const heightfield::ProgressObserver* observer) {
  if (const std::optional<std::string> problem = LoopProblem(settings, outputs, options)) throw PictureFileError(*problem);
  if (outputs.empty()) return;
  if (const std::optional<std::string> room = LoopSpaceProblem(settings, outputs, options, settingsText.size()))
    throw PictureFileError(*room);
  const std::optional<ExportDepth> depth = DepthOfOutput(outputs.front());
  std::vector<const LoopOutput*> sequences, flipbooks, animations;
  for (const LoopOutput& output : outputs) {
    if (DepthOfOutput(output) != depth) throw std::logic_error("the outputs of one loop are of one depth");
    (output.form == LoopForm::Sequence ? sequences : output.form == LoopForm::Flipbook ? flipbooks : animations)
        .push_back(&output);
  }
  const int frames = settings.xFrames;
  const int first = options.firstFrame, last = LastFrame(settings, options);
  const int sequenceFrames = sequences.empty() ? 0 : last - first + 1;

  // The whole command's steps, in the order they are taken, for one bar: described by runs, each step's
  // label made as it begins, so that a loop of any length starts at once and in the same memory.
  const double renderWeight = RenderWeight(depth);
  std::vector<heightfield::StepRuns::Run> runs;
  const std::size_t sequenceRun = runs.size();
  {
    heightfield::StepRuns::Run run{sequenceFrames, {renderWeight}};
    for (const LoopOutput* output : sequences) run.weights.push_back(WriteWeightOf(*output));
    runs.push_back(std::move(run));
  }
  const std::size_t flipbookRenderRun = runs.size();
  runs.push_back({flipbooks.empty() ? 0 : frames, {renderWeight}});
  const std::size_t flipbookWriteRun = runs.size();
  runs.push_back({1, {}});
  for (const LoopOutput* output : flipbooks) runs.back().weights.push_back(WriteWeightOf(*output) * frames);
  const std::size_t firstAnimationRun = runs.size();
  for (const LoopOutput* output : animations) runs.push_back({frames, {renderWeight, WriteWeightOf(*output)}});
  heightfield::StepRuns steps(observer, std::move(runs));

  bool peakLogged = false;
  FrameRenderer renderer(settings, depth, log, peakLogged, decimalSeparator);

  // One frame in memory at a time, written to every sequence before the next is rendered.
  for (int frame = first; frame <= last && !sequences.empty(); ++frame) {
    const std::int64_t counted = frame - first;
    const auto rendering = steps.Begin(sequenceRun, counted, 0, FrameLabel(frame - first + 1, sequenceFrames));
    renderer.Render(frame, last, &rendering);
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      const LoopOutput* output = sequences[i];
      const QString name = FrameFileName(output->fileName, frame);
      const auto progress = steps.Begin(sequenceRun, counted, i + 1, "Writing " + name.toStdString());
      if (output->kind) renderer.heights().Save(*output->kind, options.normalStrength, name, settingsText, &progress);
      else SavePicture(renderer.picture(), name, settingsText, &progress, options.jpegQuality);
    }
  }

  if (!flipbooks.empty()) {
    const heightfield::FlipbookLayout layout =
        heightfield::LayOutFlipbook(frames, settings.xTextureSize[0], settings.xTextureSize[1]);
    // One grid for the outputs whose cells hold the same samples: a 16-bit PNG and TIFF share one.
    std::map<CellContent, std::pair<FlipbookGrid, const LoopOutput*>> grids;
    for (const LoopOutput* output : flipbooks) {
      if (!grids.contains(CellContentOf(*output)))
        grids.emplace(CellContentOf(*output), std::pair{FlatGrid(layout, *output), output});
    }
    for (int frame = 0; frame < frames; ++frame) {
      const auto rendering = steps.Begin(flipbookRenderRun, frame, 0, FrameLabel(frame + 1, frames));
      renderer.Render(frame, frames - 1, &rendering);
      for (auto& [key, grid] : grids) Paste(grid.first, *grid.second, renderer, frame, options.normalStrength);
    }
    for (std::size_t b = 0; b < flipbooks.size(); ++b) {
      const LoopOutput* output = flipbooks[b];
      const auto writing = steps.Begin(flipbookWriteRun, 0, b, "Writing " + output->fileName.toStdString());
      SaveGrid(grids.at(CellContentOf(*output)).first, *output, settingsText, &writing, options);
    }
  }

  for (std::size_t a = 0; a < animations.size(); ++a) {
    const LoopOutput* output = animations[a];
    const std::size_t run = firstAnimationRun + a;
    const std::string writingLabel = "Writing " + output->fileName.toStdString();
    FrameWriteObserver writeProgress(observer);
    std::int64_t rowsBefore = 0;
    // Renders frame f as the writer asks for it, then hands the writer's progress to f's write step.
    const auto render = [&](int frame) {
      const auto rendering = steps.Begin(run, frame, 0, FrameLabel(frame + 1, frames));
      renderer.Render(frame, frames - 1, &rendering);
      const int rows = PngRowsOf(renderer, *output, options.normalStrength).height;
      writeProgress.StartFrame(steps.Begin(run, frame, 1, writingLabel), rowsBefore, rows);
      rowsBefore += rows;
    };
    AtomicFile file(output->fileName);
    file.WriteWith([&](QIODevice& device) {
      if (AnimatedGif(*output)) {
        WriteAnimatedGrayGif(
            frames, options.framesPerSecond,
            [&](int frame) -> const heightfield::GrayPicture& {
              render(frame);
              return renderer.picture();
            },
            settingsText, device, &writeProgress);
      } else {
        WriteAnimatedPng(
            frames, options.framesPerSecond,
            [&](int frame) {
              render(frame);
              return PngRowsOf(renderer, *output, options.normalStrength);
            },
            settingsText, device, &writeProgress);
      }
    });
    file.Commit();
  }
}
