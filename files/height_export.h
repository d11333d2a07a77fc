#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "heightfield/height_map.h"
#include "heightfield/normal_map.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "picture/file_formats.h"
#include "work/progress.h"

// The height field exported beyond the 8-bit picture: 16-bit and float heights and normal maps, the
// FileFormats() rows with a depth.

// What an export `kind` is rendered as (its row's depth); a logic_error for the 8-bit picture's formats.
ExportDepth DepthOf(FileFormat kind);

// The convention of a normal-map kind: DirectX for NormalMapDirectX, OpenGL otherwise.
heightfield::NormalConvention ConventionOf(FileFormat kind);

// The kinds as the Export dialog lists them, each with the file name patterns it writes, in that order.
struct ExportChoice {
  FileFormat kind;
  QString description;
  QStringList patterns;  // "*.png", ...; the first gives the suffix added to a name without one
};
const std::vector<ExportChoice>& ExportChoices();

// What an Export writes when the user typed `fileName` with `selected` chosen, so that a file's name and
// content never disagree: a name without an extension gets the selected kind's first one; a name ending in
// an extension the selected kind writes (any letter case) is written as that kind; a name whose extension
// names exactly one kind of the selected depth ("height.tif" with 16-bit PNG chosen) is written as that
// kind. Any other name is refused with a PictureFileError naming the extensions the selected kind writes.
struct ExportTarget {
  QString fileName;
  FileFormat kind;
};
ExportTarget ResolveExportTarget(const QString& fileName, FileFormat selected);

// The heights of one render, kept for writing any number of files of the kinds its depth serves.
class ExportHeights {
 public:
  // Renders `settings` at `depth` exactly as Draw renders them (the same peak line into `log`, the same
  // faults, progress and cancel): heightfield::RenderHeights16, RenderHeightsFloat or RenderHeightsDouble.
  // `frame` is the frame of a loop (heightfield::RenderFrame). A tile's normal maps wrap at the edges.
  void Render(const heightfield::WaveSettings& settings, ExportDepth depth, heightfield::SettingsLog& log,
              std::string_view decimalSeparator, const work::ProgressObserver* observer = nullptr,
              int frame = 0);

  // Takes heights rendered elsewhere (a frame of heightfield::RenderFrames) as if Render had made them.
  void Adopt(heightfield::HeightMap<std::uint16_t>&& levels, heightfield::NormalEdges edges);
  void Adopt(heightfield::HeightMap<float>&& floats, heightfield::NormalEdges edges);
  void Adopt(heightfield::HeightMap<double>&& doubles, heightfield::NormalEdges edges);

  // The rendered samples, for writers of several frames.
  const heightfield::HeightMap<std::uint16_t>& Levels() const { return levels_; }
  const heightfield::HeightMap<float>& Floats() const { return floats_; }
  const heightfield::HeightMap<double>& Doubles() const { return doubles_; }
  heightfield::NormalEdges Edges() const { return edges_; }

  // Writes the rendered heights as `kind` (whose depth must be the rendered one) to `fileName`, atomically,
  // with `settingsText` inside where the format has room. `normalStrength` is for normal maps.
  // Throws PictureFileError, work::Cancelled.
  void Save(FileFormat kind, double normalStrength, const QString& fileName, std::string_view settingsText,
            const work::ProgressObserver* observer = nullptr) const;

 private:
  ExportDepth depth_ = ExportDepth::Bits16;
  heightfield::NormalEdges edges_ = heightfield::NormalEdges::Clamp;
  heightfield::HeightMap<std::uint16_t> levels_;
  heightfield::HeightMap<float> floats_;
  heightfield::HeightMap<double> doubles_;
};
