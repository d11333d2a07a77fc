#include "files/loop_files.h"

#include <cmath>
#include <compare>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "files/atomic_file.h"
#include "files/frame_file_name.h"
#include "files/height_files.h"
#include "files/loop_pipeline.h"
#include "files/loop_space.h"
#include "files/picture_files.h"
#include "files/quoted_name.h"
#include "files/step_weights.h"
#include "heightfield/flipbook_layout.h"
#include "heightfield/gray_picture.h"
#include "heightfield/render.h"
#include "picture/gif/animated_gif.h"
#include "picture/picture_format.h"
#include "picture/png/animated_png.h"
#include "work/step_runs.h"
#include "work/user_message.h"

namespace {

// Syncs at once: a disk takes several in parallel. Writing and syncing 64 files of 2 MiB took 455 ms one at
// a time, 170 ms two at a time and 156 ms four at a time (this machine's disk).
constexpr int kDiskSyncThreads = 4;

std::optional<ExportDepth> DepthOfOutput(const LoopOutput& output) {
  if (output.kind) return DepthOf(*output.kind);
  return std::nullopt;
}

bool IsNormalMap(const LoopOutput& output) {
  return output.kind == FileFormat::NormalMapOpenGl || output.kind == FileFormat::NormalMapDirectX;
}

bool AnimatedGif(const LoopOutput& output) {
  return !output.kind && FormatForFileName(output.fileName) == FileFormat::Gif;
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

// A flipbook's picture while its cells are filled, in the samples of its output's depth (normal maps as
// their RGB bytes, three to a pixel).
struct FlipbookGrid {
  heightfield::FlipbookLayout layout;
  heightfield::NormalEdges edges = heightfield::NormalEdges::Clamp;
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
  std::optional<FileFormat> normals;
  auto operator<=>(const CellContent&) const = default;
};

CellContent CellContentOf(const LoopOutput& output) {
  if (!output.kind) return {};
  if (IsNormalMap(output)) return {ExportDepth::Normals, *output.kind};
  return {DepthOf(*output.kind), std::nullopt};
}

// Fills frame `frame`'s cell of the grid; cells are apart, so frames fill theirs on several threads at once.
void Paste(FlipbookGrid& grid, const LoopOutput& output, const LoopFrame& frame, double normalStrength) {
  const heightfield::FlipbookLayout& layout = grid.layout;
  const int column = layout.ColumnOf(frame.index), row = layout.RowOf(frame.index);
  if (!output.kind) {
    const heightfield::GrayPicture& picture = *frame.picture;
    PasteRows(picture.data(), picture.width(), picture.height(), 1, grid.gray.data(), layout.width, column, row);
    return;
  }
  switch (DepthOf(*output.kind)) {
    case ExportDepth::Bits16: {
      const auto& levels = *frame.levels;
      return PasteRows(levels.samples.data(), levels.width, levels.height, 1, grid.levels.samples.data(), layout.width,
                       column, row);
    }
    case ExportDepth::Float: {
      const auto& floats = *frame.floats;
      return PasteRows(floats.samples.data(), floats.width, floats.height, 1, grid.floats.samples.data(), layout.width,
                       column, row);
    }
    case ExportDepth::Normals: {
      // Each frame's own normal map, so a tile's cells wrap at their own edges, not into their neighbours;
      // its rows made straight into the grid.
      const auto& heights = *frame.doubles;
      const auto rowBytes = static_cast<std::size_t>(heights.width) * 3;
      for (int y = 0; y < heights.height; ++y) {
        const auto gridY = static_cast<std::size_t>(row) * static_cast<std::size_t>(heights.height) + static_cast<std::size_t>(y);
        std::uint8_t* to = grid.rgb.data() + gridY * static_cast<std::size_t>(layout.width) * 3 +
                           static_cast<std::size_t>(column) * rowBytes;
        heightfield::NormalMapRow(heights, y, normalStrength, ConventionOf(*output.kind), to, grid.edges);
      }
      return;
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

// The grid's file, written on all cores (its cells are done); PNGs at the loop's level.
void SaveGrid(const FlipbookGrid& grid, const LoopOutput& output, std::string_view settingsText,
              const work::ProgressObserver* observer, const LoopOptions& options) {
  const QString& name = output.fileName;
  PngTuning tuning;
  tuning.forSpeed = true;
  if (!output.kind)
    return WritePictureBeside(grid.gray, name, settingsText, observer, options.jpegQuality, tuning,
                              options.jpegDensity)->Commit();
  switch (DepthOf(*output.kind)) {
    case ExportDepth::Bits16:
      if (*output.kind == FileFormat::Png16)
        return WriteHeights16Beside(grid.levels, FileFormat::Png16, name, settingsText, observer, tuning)->Commit();
      return SaveHeights16(grid.levels, *output.kind, name, settingsText, observer);
    case ExportDepth::Float: return SaveHeightsFloat(grid.floats, *output.kind, name, settingsText, observer);
    case ExportDepth::Normals: {
      const std::uint8_t* bytes = grid.rgb.data();
      const auto rowBytes = static_cast<std::size_t>(grid.layout.width) * 3;
      const PngRows rows{static_cast<int>(grid.layout.width), static_cast<int>(grid.layout.height), PngPixels::Rgb8,
                         [bytes, rowBytes](int y, std::uint8_t* row) {
                           std::memcpy(row, bytes + static_cast<std::size_t>(y) * rowBytes, rowBytes);
                         }};
      AtomicFile file(name);
      file.WriteWith([&](QIODevice& device) { WritePng(rows, settingsText, device, observer, tuning); });
      file.Commit();
      return;
    }
  }
}

// Frame `frame`'s file of a sequence, written beside its target for the calling thread to commit in order;
// PNGs at the loop's level.
std::unique_ptr<AtomicFile> WriteSequenceFile(const LoopOutput& output, const LoopFrame& frame, const QString& name,
                                              std::string_view settingsText, const LoopOptions& options,
                                              const heightfield::NormalEdges edges,
                                              const work::ProgressObserver& progress) {
  PngTuning tuning;
  tuning.forSpeed = true;
  if (!output.kind)
    return WritePictureBeside(*frame.picture, name, settingsText, &progress, options.jpegQuality, tuning,
                              options.jpegDensity);
  switch (DepthOf(*output.kind)) {
    case ExportDepth::Bits16: return WriteHeights16Beside(*frame.levels, *output.kind, name, settingsText, &progress, tuning);
    case ExportDepth::Float:
      return WriteHeightsFloatBeside(*frame.floats, *output.kind, name, settingsText, &progress, tuning.forSpeed);
    case ExportDepth::Normals:
      return WriteNormalMapBeside(*frame.doubles, ConventionOf(*output.kind), options.normalStrength, name, settingsText,
                                  &progress, edges, tuning);
  }
  throw std::logic_error("an export kind without a writer");
}

// An animated output's frame, compressed on a worker; PNGs at the loop's level.
void EncodeAnimatedFrame(const LoopOutput& output, const LoopFrame& frame, const LoopOptions& options,
                         heightfield::NormalEdges edges, LoopJobResult& result,
                         const work::ProgressObserver& progress) {
  if (AnimatedGif(output)) {
    result.gif = EncodeGifFrame(*frame.picture, &progress);
    return;
  }
  PngTuning tuning;
  tuning.forSpeed = true;
  if (!output.kind) result.png = EncodeApngFrame(GrayPictureRows(*frame.picture), tuning, &progress);
  else if (*output.kind == FileFormat::Png16) result.png = EncodeApngFrame(Gray16Rows(*frame.levels), tuning, &progress);
  else
    result.png = EncodeApngFrame(NormalMapRows(*frame.doubles, ConventionOf(*output.kind), options.normalStrength, edges),
                                 tuning, &progress);
}

// An animated output's file, open while its frames are written in order.
struct AnimatedFile {
  explicit AnimatedFile(const LoopOutput& output) : output(&output), file(output.fileName) {}
  const LoopOutput* output;
  AtomicFile file;
  std::optional<AnimatedPngWriter> png;
  std::optional<AnimatedGifWriter> gif;
};

}  // namespace

bool HoldsAnimation(const LoopOutput& output) {
  if (!output.kind) {
    const FileFormat format = FormatForFileName(output.fileName);
    return format == FileFormat::Png || format == FileFormat::Gif;
  }
  return *output.kind == FileFormat::Png16 || IsNormalMap(output);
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
               std::string_view decimalSeparator, const work::ProgressObserver* observer) {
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
  // A range is for sequences alone: with a flipbook or an animated file the frames are the whole loop.
  const int first = options.firstFrame, last = LastFrame(settings, options);
  const int count = last - first + 1;
  const heightfield::NormalEdges edges =
      settings.xTile ? heightfield::NormalEdges::Wrap : heightfield::NormalEdges::Clamp;

  // One grid for the outputs whose cells hold the same samples: a 16-bit PNG and TIFF share one.
  std::map<CellContent, std::pair<FlipbookGrid, const LoopOutput*>> grids;
  if (!flipbooks.empty()) {
    const heightfield::FlipbookLayout layout =
        heightfield::LayOutFlipbook(frames, settings.xTextureSize[0], settings.xTextureSize[1]);
    for (const LoopOutput* output : flipbooks) {
      if (grids.contains(CellContentOf(*output))) continue;
      FlipbookGrid grid = FlatGrid(layout, *output);
      grid.edges = edges;
      grids.emplace(CellContentOf(*output), std::pair{std::move(grid), output});
    }
  }
  std::vector<FlipbookGrid*> gridList;
  std::vector<const LoopOutput*> gridOutputs;
  for (auto& [key, grid] : grids) {
    gridList.push_back(&grid.first);
    gridOutputs.push_back(grid.second);
  }

  // Declared before the pipeline, whose jobs begin its syncs, so that it outlives them.
  DiskSyncs syncs(kDiskSyncThreads);

  // Each frame's jobs, in the order the calling thread takes them: the sequences' files, the flipbooks'
  // cells, the animated files' frames.
  const int sequenceJobs = static_cast<int>(sequences.size());
  const int gridJobs = static_cast<int>(gridList.size());
  const int jobs = sequenceJobs + gridJobs + static_cast<int>(animations.size());
  const auto job = [&](int index, const LoopFrame& frame, LoopJobResult& result,
                       const work::ProgressObserver& progress) {
    if (index < sequenceJobs) {
      const LoopOutput& output = *sequences[static_cast<std::size_t>(index)];
      result.file = WriteSequenceFile(output, frame, FrameFileName(output.fileName, frame.index), settingsText, options,
                                      edges, progress);
      result.synced = syncs.Begin(*result.file);
    } else if (index < sequenceJobs + gridJobs) {
      const auto g = static_cast<std::size_t>(index - sequenceJobs);
      Paste(*gridList[g], *gridOutputs[g], frame, options.normalStrength);
    } else {
      const LoopOutput& output = *animations[static_cast<std::size_t>(index - sequenceJobs - gridJobs)];
      EncodeAnimatedFrame(output, frame, options, edges, result, progress);
    }
  };

  // The whole command's steps, in the order they are taken, for one bar: described by runs, each step's
  // label made as it begins, so that a loop of any length starts at once and in the same memory. A frame is
  // its render, its sequence files and its animated frames; the flipbooks are written once all are done.
  const double renderWeight = RenderWeight(depth);
  std::vector<work::StepRuns::Run> runs;
  {
    work::StepRuns::Run run{count, {renderWeight}};
    for (const LoopOutput* output : sequences) run.weights.push_back(WriteWeightOf(*output));
    for (const LoopOutput* output : animations) run.weights.push_back(WriteWeightOf(*output));
    runs.push_back(std::move(run));
  }
  runs.push_back({1, {}});
  for (const LoopOutput* output : flipbooks) runs.back().weights.push_back(WriteWeightOf(*output) * frames);
  work::StepRuns steps(observer, std::move(runs));

  std::vector<std::unique_ptr<AnimatedFile>> animated;
  for (const LoopOutput* output : animations) {
    auto& file = *animated.emplace_back(std::make_unique<AnimatedFile>(*output));
    if (AnimatedGif(*output)) file.gif.emplace(frames, options.framesPerSecond, settingsText, file.file.device());
    else file.png.emplace(frames, options.framesPerSecond, settingsText, file.file.device());
  }

  {
    LoopPipeline pipeline(settings, depth, first, last, jobs, job, log, decimalSeparator, observer);
    for (int frame = first; frame <= last; ++frame) {
      const std::int64_t counted = frame - first;
      {
        const auto rendering = steps.Begin(0, counted, 0, FrameLabel(frame - first + 1, count));
        pipeline.WaitRendered(frame, rendering);
        // The cells are filled within the frame's step: it takes a fraction of the render.
        for (int g = 0; g < gridJobs; ++g) pipeline.Take(frame, sequenceJobs + g, rendering);
      }
      // The frame's results taken, its samples go back to be rendered into before its files are committed:
      // a commit waits for the disk, and the render need not.
      std::vector<LoopJobResult> results;
      std::size_t member = 1;
      for (int i = 0; i < sequenceJobs; ++i) {
        const QString name = FrameFileName(sequences[static_cast<std::size_t>(i)]->fileName, frame);
        const auto writing = steps.Begin(0, counted, member++, "Writing " + name.toStdString());
        results.push_back(pipeline.Take(frame, i, writing));
      }
      for (std::size_t a = 0; a < animated.size(); ++a) {
        const auto writing = steps.Begin(0, counted, member++, "Writing " + animated[a]->output->fileName.toStdString());
        results.push_back(pipeline.Take(frame, sequenceJobs + gridJobs + static_cast<int>(a), writing));
      }
      pipeline.Release(frame);
      for (int i = 0; i < sequenceJobs; ++i) {
        const LoopJobResult& result = results[static_cast<std::size_t>(i)];
        result.synced->Wait();
        result.file->Commit();
      }
      for (std::size_t a = 0; a < animated.size(); ++a) {
        AnimatedFile& file = *animated[a];
        const LoopJobResult& result = results[static_cast<std::size_t>(sequenceJobs) + a];
        file.file.WriteWith([&](QIODevice&) {
          if (file.gif) file.gif->Write(result.gif);
          else file.png->Write(result.png);
        });
      }
    }
  }

  for (std::size_t b = 0; b < flipbooks.size(); ++b) {
    const LoopOutput* output = flipbooks[b];
    const auto writing = steps.Begin(1, 0, b, "Writing " + output->fileName.toStdString());
    SaveGrid(grids.at(CellContentOf(*output)).first, *output, settingsText, &writing, options);
  }
  for (auto& file : animated) {
    file->file.WriteWith([&](QIODevice&) {
      if (file->gif) file->gif->Finish();
      else file->png->Finish();
    });
    file->file.Commit();
  }
}
