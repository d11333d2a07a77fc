/*
 * Turns the outputs' names and the options into a plan, or throws at the first name that does not
 * fit. PlanOutputs goes one of three ways: normal maps, the plain 8-bit picture, or heights at one
 * depth, which is either asked for or implied by the extensions. Names are checked against the
 * rows of FileFormats(), and the refusals list their extensions from format rows too, so both
 * follow the table.
 */
#include "files/output_plan.h"

#include <string>
#include <vector>

#include "files/quoted_name.h"
#include "picture/picture_format.h"

namespace {

QString Text(std::string_view text) { return QString::fromLatin1(text.data(), std::ssize(text)); }

// The extensions the formats of `depth` answer to, in the table's order, each once: ".tif, .tiff, .exr",
// or with `last` between the last two (" or ").
std::string ExtensionsOf(ExportDepth depth, const char* last = ", ") {
  const std::vector<std::string_view> names = Extensions([depth](const FileFormatRow& row) { return row.depth == depth; });
  std::string list;
  // With three names and " or " this gives ".a, .b or .c"; testing for the first name before the
  // last keeps a lone name free of a separator.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + std::string(names[i]);
  return list;
}

const std::string& Pairs() {
  static const std::string pairs = "--depth 16 writes " + ExtensionsOf(ExportDepth::Bits16, " or ") +
                                   "; --depth float writes " + ExtensionsOf(ExportDepth::Float, " or ") +
                                   "; --normal-map writes " + ExtensionsOf(ExportDepth::Normals, " or ") +
                                   "; --depth 8, the default, writes any other name as Save does";
  return pairs;
}

[[noreturn]] void ThrowPairing(const QString& output, const std::string& asked) {
  throw OutputRequestError(Quoted(output) + " cannot be written " + asked + ": " + Pairs());
}

// The format of `depth` that writes `extension`, if one does.
std::optional<FileFormat> FormatOf(ExportDepth depth, const QString& extension) {
  // The first matching row wins. Empty candidates are skipped because they would match a name that
  // has no extension.
  for (const FileFormatRow& row : FileFormats())
    if (row.depth == depth)
      for (std::string_view candidate : row.extensions)
        if (!candidate.empty() && extension == Text(candidate)) return row.format;
  return std::nullopt;
}

// The depth an extension asks for by itself: one that only formats of that depth write, never the 8-bit
// picture (.exr only holds floats, .r16 only 16-bit levels).
std::optional<std::string> ImpliedDepth(const QString& extension) {
  // The outer optional is empty until a row matches; the inner one is empty when the matching row
  // belongs to the 8-bit picture.
  std::optional<std::optional<ExportDepth>> only;
  for (const FileFormatRow& row : FileFormats())
    for (std::string_view candidate : row.extensions)
      if (!candidate.empty() && extension == Text(candidate)) {
        if (only && *only != row.depth) return std::nullopt;
        only = row.depth;
      }
  if (!only || !*only || **only == ExportDepth::Normals) return std::nullopt;
  return **only == ExportDepth::Float ? "float" : "16";
}

}  // namespace

std::string DepthExtensions(ExportDepth depth) { return ExtensionsOf(depth); }

OutputPlan PlanOutputs(const QStringList& outputs, const OutputOptions& options) {
  OutputPlan plan;
  if (options.normalMap) {
    // Even --depth 8 is refused here, since any given depth counts.
    if (options.depth) throw OutputRequestError(std::string("--normal-map writes 8-bit RGB normal maps; leave out --depth: ") + Pairs());
    const FileFormat kind = *options.normalMap == heightfield::NormalConvention::DirectX ? FileFormat::NormalMapDirectX
                                                                                         : FileFormat::NormalMapOpenGl;
    for (const QString& output : outputs) {
      // Only whether a row matches counts: the row found may be of the other convention, so the
      // kind comes from the option.
      if (!FormatOf(ExportDepth::Normals, FileExtension(output))) ThrowPairing(output, "as a normal map");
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
      // For a.exr and b.r16 the first sets float, the second implies 16, and the run is refused.
      // Names that imply nothing are passed over here and tested against the depth in the last
      // loop.
      if (depth && *depth != *implied)
        throw OutputRequestError(Quoted(output) + " asks for --depth " + *implied + " while another output asks for " +
                         *depth + "; one run writes one depth: " + Pairs());
      depth = implied;
    }
  }
  if (!depth || *depth == "8") {
    // Throws only for an explicit "8": with no depth given, a name that implies one would have set
    // it above.
    for (const QString& output : outputs)
      if (ImpliedDepth(FileExtension(output))) ThrowPairing(output, "at --depth 8");
    return plan;
  }

  const bool sixteen = *depth == "16";
  plan.exportDepth = sixteen ? ExportDepth::Bits16 : ExportDepth::Float;
  for (const QString& output : outputs) {
    const std::optional<FileFormat> kind = FormatOf(plan.exportDepth.value(), FileExtension(output));
    if (!kind) ThrowPairing(output, "at --depth " + *depth);
    // Keeps the order of outputs, so one index means the same file in both lists; OutputSteps
    // relies on that.
    plan.exports.emplace_back(output, *kind);
  }
  return plan;
}
