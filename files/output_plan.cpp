#include "files/output_plan.h"

#include <string>

#include "picture/picture_format.h"

namespace {

const char* kPairs =
    "--depth 16 writes .png, .tif, .tiff or .r16; --depth float writes .tif, .tiff or .exr; --normal-map writes "
    ".png; --depth 8, the default, writes any other name as Save does";

[[noreturn]] void ThrowPairing(const QString& output, const std::string& asked) {
  throw OutputRequestError("\"" + output.toStdString() + "\" cannot be written " + asked + ": " + kPairs);
}

// The depth an extension asks for by itself: .exr only holds floats, .r16 only 16-bit levels.
std::optional<std::string> ImpliedDepth(const QString& extension) {
  if (extension == QLatin1String(".exr")) return "float";
  if (extension == QLatin1String(".r16")) return "16";
  return std::nullopt;
}

}  // namespace

OutputPlan PlanOutputs(const QStringList& outputs, const OutputOptions& options) {
  OutputPlan plan;
  if (options.normalMap) {
    if (options.depth) throw OutputRequestError(std::string("--normal-map writes 8-bit RGB normal maps; leave out --depth: ") + kPairs);
    const ExportKind kind = *options.normalMap == heightfield::NormalConvention::DirectX ? ExportKind::NormalMapDirectX
                                                                                         : ExportKind::NormalMapOpenGl;
    for (const QString& output : outputs) {
      if (FileExtension(output) != QLatin1String(".png")) ThrowPairing(output, "as a normal map");
      plan.exports.emplace_back(output, kind);
    }
    plan.exportDepth = ExportDepth::Normals;
    plan.normalStrength = options.normalStrength;
    return plan;
  }

  std::optional<std::string> depth = options.depth;
  if (!depth) {
    for (const QString& output : outputs) {
      const std::optional<std::string> implied = ImpliedDepth(FileExtension(output));
      if (!implied) continue;
      if (depth && *depth != *implied)
        throw OutputRequestError("\"" + output.toStdString() + "\" asks for --depth " + *implied + " while another output asks for " +
                         *depth + "; one run writes one depth: " + kPairs);
      depth = implied;
    }
  }
  if (!depth || *depth == "8") {
    for (const QString& output : outputs)
      if (ImpliedDepth(FileExtension(output))) ThrowPairing(output, "at --depth 8");
    return plan;
  }

  const bool sixteen = *depth == "16";
  plan.exportDepth = sixteen ? ExportDepth::Bits16 : ExportDepth::Float;
  for (const QString& output : outputs) {
    const QString extension = FileExtension(output);
    const bool tiff = extension == QLatin1String(".tif") || extension == QLatin1String(".tiff");
    std::optional<ExportKind> kind;
    if (sixteen) {
      if (extension == QLatin1String(".png")) kind = ExportKind::Png16;
      else if (tiff) kind = ExportKind::Tiff16;
      else if (extension == QLatin1String(".r16")) kind = ExportKind::Raw16;
    } else {
      if (tiff) kind = ExportKind::FloatTiff;
      else if (extension == QLatin1String(".exr")) kind = ExportKind::Exr;
    }
    if (!kind) ThrowPairing(output, "at --depth " + *depth);
    plan.exports.emplace_back(output, *kind);
  }
  return plan;
}
