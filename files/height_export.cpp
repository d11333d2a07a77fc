#include "files/height_export.h"

#include <stdexcept>
#include <utility>

#include <QFileInfo>

#include "files/height_files.h"
#include "heightfield/normal_map.h"
#include "heightfield/render.h"
#include "picture/picture_file_error.h"

namespace {

const ExportChoice& ChoiceOf(ExportKind kind) {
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

ExportDepth DepthOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::Png16:
    case ExportKind::Tiff16:
    case ExportKind::Raw16: return ExportDepth::Bits16;
    case ExportKind::FloatTiff:
    case ExportKind::Exr: return ExportDepth::Float;
    case ExportKind::NormalMapOpenGl:
    case ExportKind::NormalMapDirectX: return ExportDepth::Normals;
  }
  return ExportDepth::Bits16;
}

const std::vector<ExportChoice>& ExportChoices() {
  static const std::vector<ExportChoice> choices = {
      {ExportKind::Png16, QStringLiteral("16-bit PNG"), {QStringLiteral("*.png")}},
      {ExportKind::Tiff16, QStringLiteral("16-bit TIFF"), {QStringLiteral("*.tif"), QStringLiteral("*.tiff")}},
      {ExportKind::Raw16, QStringLiteral("16-bit RAW"), {QStringLiteral("*.r16")}},
      {ExportKind::FloatTiff, QStringLiteral("Float TIFF"), {QStringLiteral("*.tif"), QStringLiteral("*.tiff")}},
      {ExportKind::Exr, QStringLiteral("OpenEXR"), {QStringLiteral("*.exr")}},
      {ExportKind::NormalMapOpenGl, QStringLiteral("Normal map, OpenGL"), {QStringLiteral("*.png")}},
      {ExportKind::NormalMapDirectX, QStringLiteral("Normal map, DirectX"), {QStringLiteral("*.png")}},
  };
  return choices;
}

void ExportHeights::Render(const heightfield::WaveSettings& settings, ExportDepth depth,
                           heightfield::SettingsLog& log, std::string_view decimalSeparator,
                           const work::ProgressObserver* observer, int frame) {
  depth_ = depth;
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

void ExportHeights::Save(ExportKind kind, double normalStrength, const QString& fileName,
                         std::string_view settingsText, const work::ProgressObserver* observer) const {
  if (DepthOf(kind) != depth_) throw std::logic_error("an export written from heights rendered at another depth");
  switch (kind) {
    case ExportKind::Png16: return SaveHeights16(levels_, Height16File::Png, fileName, settingsText, observer);
    case ExportKind::Tiff16: return SaveHeights16(levels_, Height16File::Tiff, fileName, settingsText, observer);
    case ExportKind::Raw16: return SaveHeights16(levels_, Height16File::Raw, fileName, settingsText, observer);
    case ExportKind::FloatTiff:
      return SaveHeightsFloat(floats_, HeightFloatFile::Tiff, fileName, settingsText, observer);
    case ExportKind::Exr: return SaveHeightsFloat(floats_, HeightFloatFile::Exr, fileName, settingsText, observer);
    case ExportKind::NormalMapOpenGl:
      return SaveNormalMap(doubles_, heightfield::NormalConvention::OpenGl, normalStrength, fileName, settingsText,
                           observer, edges_);
    case ExportKind::NormalMapDirectX:
      return SaveNormalMap(doubles_, heightfield::NormalConvention::DirectX, normalStrength, fileName, settingsText,
                           observer, edges_);
  }
}

ExportTarget ResolveExportTarget(const QString& fileName, ExportKind selected) {
  const ExportChoice& chosen = ChoiceOf(selected);
  const QString extension = QFileInfo(fileName).suffix();
  if (extension.isEmpty()) {
    const QString dot = fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return {fileName + dot + ExtensionOf(chosen.patterns.front()), selected};
  }
  if (Writes(chosen, extension)) return {fileName, selected};
  const ExportChoice* only = nullptr;
  int matches = 0;
  for (const ExportChoice& choice : ExportChoices()) {
    if (DepthOf(choice.kind) != DepthOf(selected) || !Writes(choice, extension)) continue;
    only = &choice;
    ++matches;
  }
  if (matches == 1) return {fileName, only->kind};
  QStringList extensions;
  for (const QString& pattern : chosen.patterns) extensions << QLatin1Char('.') + ExtensionOf(pattern);
  throw PictureFileError("Cannot export \"" + QFileInfo(fileName).fileName().toStdString() + "\" as " +
                         chosen.description.toStdString() + ": its name must end in " +
                         extensions.join(QStringLiteral(" or ")).toStdString());
}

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

void ExportHeights::Adopt(heightfield::HeightMap<double>&& doubles, heightfield::NormalEdges edges) {
  depth_ = ExportDepth::Normals;
  edges_ = edges;
  doubles_ = std::move(doubles);
}
