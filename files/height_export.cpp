/*
 * Ties the export formats to the heights they are written from. The choices are built once from
 * the format table, and ResolveExportTarget settles a file name and format against them.
 * ExportHeights holds one map for each depth: Render or Adopt fills one and records its depth and
 * edge handling, and Save then writes that map in a format of the same depth.
 */
#include "files/height_export.h"

#include <stdexcept>
#include <utility>

#include <QFileInfo>

#include "files/height_files.h"
#include "heightfield/normal_map.h"
#include "heightfield/render.h"
#include "picture/picture_file_error.h"

namespace {

// Throws for a format without an export depth, since ExportChoices leaves those out.
const ExportChoice& ChoiceOf(FileFormat kind) {
  for (const ExportChoice& choice : ExportChoices())
    if (choice.kind == kind) return choice;
  throw std::logic_error("an export kind without a choice");
}

// "*.png" -> "png"
QString ExtensionOf(const QString& pattern) { return pattern.mid(2); }

bool Writes(const ExportChoice& choice, const QString& extension) {
  for (const QString& pattern : choice.patterns)
    if (ExtensionOf(pattern).compare(extension, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

ExportDepth DepthOf(FileFormat kind) {
  const std::optional<ExportDepth> depth = RowOf(kind).depth;
  if (!depth) throw std::logic_error("the 8-bit picture's format asked for an export depth");
  return *depth;
}

// Every kind but NormalMapDirectX gives OpenGl, so the answer means something only for normal
// maps; Save asks only at that depth.
heightfield::NormalConvention ConventionOf(FileFormat kind) {
  return kind == FileFormat::NormalMapDirectX ? heightfield::NormalConvention::DirectX
                                              : heightfield::NormalConvention::OpenGl;
}

const std::vector<ExportChoice>& ExportChoices() {
  // Built on the first call and kept until the program ends, so references and pointers to its
  // rows, such as those ResolveExportTarget holds, stay valid.
  static const std::vector<ExportChoice> choices = [] {
    std::vector<ExportChoice> rows;
    for (const FileFormatRow& row : FileFormats()) {
      if (!row.depth) continue;
      QStringList patterns;
      // An empty entry would become the bare pattern "*", from which ExtensionOf gets no
      // extension.
      for (std::string_view extension : row.extensions)
        if (!extension.empty()) patterns << "*" + QString::fromLatin1(extension.data(), std::ssize(extension));
      rows.push_back({row.format, QString::fromUtf8(row.description.data(), std::ssize(row.description)), patterns});
    }
    return rows;
  }();
  return choices;
}

void ExportHeights::Render(const heightfield::WaveSettings& settings, ExportDepth depth,
                           heightfield::SettingsLog& log, std::string_view decimalSeparator,
                           const work::ProgressObserver* observer, int frame) {
  depth_ = depth;
  // Remembered here because Save is not given the settings.
  edges_ = settings.xTile ? heightfield::NormalEdges::Wrap : heightfield::NormalEdges::Clamp;
  // The heights are written out, never shown: made ready watched, so a stop need not wait for a fresh
  // map's first fill.
  switch (depth) {
    case ExportDepth::Bits16: heightfield::MakeRoom(settings, levels_, observer); break;
    case ExportDepth::Float: heightfield::MakeRoom(settings, floats_, observer); break;
    case ExportDepth::Normals: heightfield::MakeRoom(settings, doubles_, observer); break;
  }
  switch (depth) {
    case ExportDepth::Bits16: return heightfield::RenderFrame(settings, frame, levels_, log, decimalSeparator, observer);
    case ExportDepth::Float: return heightfield::RenderFrame(settings, frame, floats_, log, decimalSeparator, observer);
    case ExportDepth::Normals: return heightfield::RenderFrame(settings, frame, doubles_, log, decimalSeparator, observer);
  }
}

void ExportHeights::Save(FileFormat kind, double normalStrength, const QString& fileName,
                         std::string_view settingsText, const work::ProgressObserver* observer) const {
  // At another depth Save would pick a map that the latest Render or Adopt did not fill, and write
  // old or empty heights.
  if (DepthOf(kind) != depth_) throw std::logic_error("an export written from heights rendered at another depth");
  switch (depth_) {
    case ExportDepth::Bits16: return SaveHeights16(levels_, kind, fileName, settingsText, observer);
    case ExportDepth::Float: return SaveHeightsFloat(floats_, kind, fileName, settingsText, observer);
    case ExportDepth::Normals:
      return SaveNormalMap(doubles_, ConventionOf(kind), normalStrength, fileName, settingsText, observer, edges_);
  }
}

// The selected format wins whenever it can: a name without an extension gets that format's first
// one, and an extension it writes is kept. Otherwise the extension may switch the format, but only
// to a single other one of the same depth.
ExportTarget ResolveExportTarget(const QString& fileName, FileFormat selected) {
  const ExportChoice& chosen = ChoiceOf(selected);
  const QString extension = QFileInfo(fileName).suffix();
  if (extension.isEmpty()) {
    // A name ending in a dot has an empty suffix too: with "*.png" as the first pattern, "wave."
    // becomes "wave.png", not "wave..png".
    const QString dot = fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return {fileName + dot + ExtensionOf(chosen.patterns.front()), selected};
  }
  if (Writes(chosen, extension)) return {fileName, selected};
  const ExportChoice* only = nullptr;
  int matches = 0;
  for (const ExportChoice& choice : ExportChoices()) {
    // The depth must not change with the format, because Save refuses heights of another depth.
    if (DepthOf(choice.kind) != DepthOf(selected) || !Writes(choice, extension)) continue;
    only = &choice;
    ++matches;
  }
  // Two or more matches leave the format as undecided as none, so both cases end in the error
  // below.
  if (matches == 1) return {fileName, only->kind};
  QStringList extensions;
  for (const QString& pattern : chosen.patterns) extensions << QLatin1Char('.') + ExtensionOf(pattern);
  throw PictureFileError("Cannot export \"" + QFileInfo(fileName).fileName().toStdString() + "\" as " +
                         chosen.description.toStdString() + ": its name must end in " +
                         extensions.join(QStringLiteral(" or ")).toStdString());
}

// Takes over finished heights in place of a Render. The other two maps keep what they held, and
// depth_ keeps Save from reading them.
void ExportHeights::Adopt(heightfield::HeightMap<std::uint16_t>&& levels, heightfield::NormalEdges edges) {
  depth_ = ExportDepth::Bits16;
  edges_ = edges;
  levels_ = std::move(levels);
}

void ExportHeights::Adopt(heightfield::HeightMap<float>&& floats, heightfield::NormalEdges edges) {
  depth_ = ExportDepth::Float;
  edges_ = edges;
  floats_ = std::move(floats);
}

// Doubles stand for the Normals depth, the one case in which Save passes the edges on.
void ExportHeights::Adopt(heightfield::HeightMap<double>&& doubles, heightfield::NormalEdges edges) {
  depth_ = ExportDepth::Normals;
  edges_ = edges;
  doubles_ = std::move(doubles);
}
