#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "heightfield/wave_settings.h"
#include "work/progress.h"

// The ripple map (heightfield/ripple_map.h) as a file: an RGBA PNG of 8 or 16 bits a channel, or an
// OpenEXR of four 32-bit float channels (A, B, G, R, as the format lists them). Alpha is data here (the
// drop's landing time), not transparency: the PNG's colours are kept where alpha is 0.
enum class RippleMapFile { Png8, Png16, Exr };

// What `fileName` and the requested depth ("8", "16", "float", or none) ask for: a .png at 8 bits (the
// default) or 16, an .exr in float (any letter case). Throws OutputRequestError for any other name or a
// depth the name's format does not hold, saying what would work.
RippleMapFile RippleMapFileFor(const QString& fileName, const std::optional<std::string>& depth);

// Renders the map of `settings` and writes it to `fileName` atomically, with `settingsText` inside (the
// PNG's settings chunk, the EXR's attribute), as the other outputs carry theirs. `observer` hears of the
// rows written and may cancel. Throws PictureFileError, work::Cancelled.
void SaveRippleMap(const heightfield::WaveSettings& settings, RippleMapFile format, const QString& fileName,
                   std::string_view settingsText, const work::ProgressObserver* observer = nullptr);

// The map's kinds as the window's Export dialog lists them after the height exports (height_export.h),
// each with the file name pattern it writes.
struct RippleMapChoice {
  RippleMapFile file;
  QString description;
  QStringList patterns;  // "*.png"; the first gives the suffix added to a name without one
};
const std::vector<RippleMapChoice>& RippleMapChoices();

// The name an Export of `selected` writes to, by the height exports' rule: a name without an extension
// gets the kind's; a name ending in the kind's extension (any letter case) is kept. Any other name is
// refused with a PictureFileError naming the extension the kind writes: each kind is the only one of its
// depth, so no other extension can stand for it.
QString RippleMapExportName(const QString& fileName, RippleMapFile selected);
