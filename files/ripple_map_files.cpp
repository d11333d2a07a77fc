/*
 * Renders a square RGBA ripple map and saves it as PNG or EXR. RippleMapFileFor picks the kind
 * from a name and a depth, while RippleMapChoices and RippleMapExportName serve a choice made from
 * a list; SaveRippleMap takes the kind and does the work. It renders the whole map in the kind's
 * own sample type, then feeds it to the encoder through RgbaRows or ExrLines, and SaveWith commits
 * the result.
 */
#include "files/ripple_map_files.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <QFileInfo>

#include "files/atomic_file.h"
#include "files/output_plan.h"
#include "heightfield/ripple_map.h"
#include "picture/exr/exr_encoder.h"
#include "picture/picture_file_error.h"
#include "picture/png/png_encoder.h"

namespace {

// Ends each refusal of RippleMapFileFor, so it has to change together with the branches there.
const char* kWhatWorks = "a ripple map is written as .png (--depth 8, the default, or 16) or .exr (float)";

template <class Write>
void SaveWith(const QString& fileName, Write&& write) {
  // Commit is reached only when write returns; an exception from it leaves the target as it was.
  AtomicFile file(fileName);
  file.WriteWith(write);
  file.Commit();
}

PngRows RgbaRows(const heightfield::RippleMap<std::uint8_t>& map) {
  PngRows rows{map.side, map.side, PngPixels::Rgba8, {}};
  // The callback refers to the map instead of copying it, so the map must outlive the rows.
  rows.fillRow = [&map](int y, std::uint8_t* row) {
    // The factors are widened before multiplying: in int, 4 * y * side would overflow at the last
    // row from a side of 23171 on.
    std::memcpy(row, map.rgba.data() + 4 * static_cast<std::size_t>(y) * static_cast<std::size_t>(map.side),
                4 * static_cast<std::size_t>(map.side));
  };
  return rows;
}

PngRows RgbaRows(const heightfield::RippleMap<std::uint16_t>& map) {
  PngRows rows{map.side, map.side, PngPixels::Rgba16, {}};
  rows.fillRow = [&map](int y, std::uint8_t* row) {
    // This offset counts 16-bit samples, while row counts bytes, hence the 2 * i below.
    const std::uint16_t* samples = map.rgba.data() + 4 * static_cast<std::size_t>(y) * static_cast<std::size_t>(map.side);
    const std::size_t count = 4 * static_cast<std::size_t>(map.side);
    for (std::size_t i = 0; i < count; ++i) {
      // Shifting gives the same bytes on any machine: 0x1234 is stored as 0x12, 0x34.
      row[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);  // big-endian, as PNG holds samples
      row[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
    }
  };
  return rows;
}

// The file's lines: each row's A, then B, then G, then R samples, the order the format lists channels in.
std::vector<float> ExrLines(const heightfield::RippleMap<float>& map) {
  const auto side = static_cast<std::size_t>(map.side);
  std::vector<float> lines(4 * side * side);
  for (std::size_t y = 0; y < side; ++y) {
    const float* texel = map.rgba.data() + 4 * side * y;
    float* line = lines.data() + 4 * side * y;
    for (std::size_t x = 0; x < side; ++x) {
      // For a side of 2, the texels R0 G0 B0 A0 R1 G1 B1 A1 become A0 A1 B0 B1 G0 G1 R0 R1; each
      // row stays within its own span of 4 * side floats.
      line[x] = texel[4 * x + 3];
      line[side + x] = texel[4 * x + 2];
      line[2 * side + x] = texel[4 * x + 1];
      line[3 * side + x] = texel[4 * x];
    }
  }
  return lines;
}

}  // namespace

RippleMapFile RippleMapFileFor(const QString& fileName, const std::optional<std::string>& depth) {
  // Only the part after the last dot counts, in lower case: "map.v2.PNG" gives "png".
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  const std::string name = "\"" + fileName.toStdString() + "\"";
  if (suffix == QLatin1String("png")) {
    if (!depth || *depth == "8") return RippleMapFile::Png8;
    if (*depth == "16") return RippleMapFile::Png16;
    throw OutputRequestError(name + " cannot hold a ripple map at --depth " + *depth + ": " + kWhatWorks);
  }
  if (suffix == QLatin1String("exr")) {
    // An .exr with --depth 8 is refused, although 8 is the default for .png; only a missing depth
    // falls back to float here.
    if (!depth || *depth == "float") return RippleMapFile::Exr;
    throw OutputRequestError(name + " cannot hold a ripple map at --depth " + *depth + ": " + kWhatWorks);
  }
  throw OutputRequestError(name + " cannot hold a ripple map: " + kWhatWorks);
}

void SaveRippleMap(const heightfield::WaveSettings& settings, RippleMapFile format, const QString& fileName,
                   std::string_view settingsText, const work::ProgressObserver* observer) {
  switch (format) {
    case RippleMapFile::Png8: {
      heightfield::RippleMap<std::uint8_t> map;
      // Rendering is finished before SaveWith creates the file, so a failure here touches nothing
      // on disk.
      heightfield::RenderRippleMap(settings, map);
      SaveWith(fileName, [&](QIODevice& device) { WritePng(RgbaRows(map), settingsText, device, observer); });
      return;
    }
    case RippleMapFile::Png16: {
      heightfield::RippleMap<std::uint16_t> map;
      heightfield::RenderRippleMap(settings, map);
      SaveWith(fileName, [&](QIODevice& device) { WritePng(RgbaRows(map), settingsText, device, observer); });
      return;
    }
    case RippleMapFile::Exr: {
      heightfield::RippleMap<float> map;
      heightfield::RenderRippleMap(settings, map);
      // A second full copy of the map, 16 bytes a texel, held together with the first until the
      // file is written.
      const std::vector<float> lines = ExrLines(map);
      // Must name the channels in the order ExrLines lays them out, or the file would label the
      // samples wrongly.
      static constexpr std::string_view kChannels[] = {"A", "B", "G", "R"};
      SaveWith(fileName, [&](QIODevice& device) {
        // The width counts samples, not pixels: four channels of side values make one line.
        WriteFloatExr(SampleRows<float>{4 * map.side, map.side, lines.data()}, kChannels, settingsText, device,
                      observer);
      });
      return;
    }
  }
}

const std::vector<RippleMapChoice>& RippleMapChoices() {
  static const std::vector<RippleMapChoice> choices = {
      {RippleMapFile::Png8, QStringLiteral("Ripple map (RGBA), 8-bit PNG"), {QStringLiteral("*.png")}},
      {RippleMapFile::Png16, QStringLiteral("Ripple map (RGBA), 16-bit PNG"), {QStringLiteral("*.png")}},
      {RippleMapFile::Exr, QStringLiteral("Ripple map (RGBA), float EXR"), {QStringLiteral("*.exr")}},
  };
  return choices;
}

QString RippleMapExportName(const QString& fileName, RippleMapFile selected) {
  // Starting from the first choice keeps the pointer valid even if no entry matches.
  const RippleMapChoice* chosen = &RippleMapChoices().front();
  for (const RippleMapChoice& choice : RippleMapChoices())
    if (choice.file == selected) chosen = &choice;
  QStringList extensions;
  for (const QString& pattern : chosen->patterns) extensions << pattern.mid(2);  // "*.png" -> "png"
  const QString extension = QFileInfo(fileName).suffix();
  // Both "map" and "map." become "map.png" for a PNG kind.
  if (extension.isEmpty())
    return fileName + (fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + extensions.front();
  if (extensions.contains(extension, Qt::CaseInsensitive)) return fileName;
  // "map.v2" ends up here too, because "v2" is taken for its extension.
  throw PictureFileError("Cannot export \"" + QFileInfo(fileName).fileName().toStdString() + "\" as " +
                         chosen->description.toStdString() + ": its name must end in ." +
                         extensions.join(QStringLiteral(" or .")).toStdString());
}
