/*
 * Writes height maps as 16-bit or float images, and as normal maps computed from double heights.
 * The Write...Beside functions check their arguments, then hand an encoder call to WriteBeside,
 * which returns a complete but uncommitted AtomicFile. The Save... functions call these and commit
 * at once, while other callers hold the file and commit it themselves. PNGs pull their pixels
 * through a fillRow callback that reads the caller's map, so the map must stay alive and unchanged
 * until the writing is over.
 */
#include "files/height_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "files/atomic_file.h"
#include "files/quoted_name.h"
#include "picture/exr/exr_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/raw16_encoder.h"
#include "picture/tiff/tiff_encoder.h"

namespace {

// Refused before the target is touched, so an existing file is never replaced by one without an image.
template <class Sample>
void RequirePixels(const heightfield::HeightMap<Sample>& heights, const QString& fileName) {
  // Needed apart from the size check below: a 0 x 0 map with an empty vector would pass that one,
  // as 0 == 0. Refusing negative sides first also keeps the casts to size_t from turning them into
  // huge numbers.
  if (heights.width <= 0 || heights.height <= 0)
    throw PictureFileError("There is nothing to export to " + Quoted(fileName) +
                           ": the picture has no pixels");
  // The encoders read width · height samples straight from the vector.
  if (heights.samples.size() != static_cast<std::size_t>(heights.width) * static_cast<std::size_t>(heights.height))
    throw PictureFileError("The height map to export to " + Quoted(fileName) +
                           " does not hold one sample a pixel");
}

// A view, not a copy: the pointer goes into the map's own vector, so resizing or destroying the
// map leaves the view dangling.
template <class Sample>
SampleRows<Sample> RowsOf(const heightfield::HeightMap<Sample>& heights) {
  return {heights.width, heights.height, heights.samples.data()};
}

// Runs `write` to its end before returning, so callers' lambdas may capture their locals by
// reference. If it throws, unwinding destroys the AtomicFile and the caller never receives one to
// commit.
template <class Write>
std::unique_ptr<AtomicFile> WriteBeside(const QString& fileName, Write&& write) {
  auto file = std::make_unique<AtomicFile>(fileName);
  file->WriteWith(write);
  return file;
}

}  // namespace

// The callback keeps the view by value, so it outlives this function's locals, but the samples
// still belong to `heights`. Each row takes 2 · width bytes.
PngRows Gray16Rows(const heightfield::HeightMap<std::uint16_t>& heights) {
  PngRows rows;
  rows.width = heights.width;
  rows.height = heights.height;
  rows.pixels = PngPixels::Gray16;
  const SampleRows<std::uint16_t> samples = RowsOf(heights);
  rows.fillRow = [samples](int y, std::uint8_t* row) {
    const std::uint16_t* sample = samples.row(y);
    // Big-endian, written so the compiler swaps many samples' bytes at once (the width read once: the
    // bytes written could otherwise be where it is kept).
    const auto width = static_cast<std::size_t>(samples.width);
    for (std::size_t x = 0; x < width; ++x) {
      // On a little-endian machine 0x1234 becomes 0x123400 | 0x12 = 0x123412, cut to 0x3412, which
      // lies in memory as 12 34. The shifts work on int, so even 0xFFFF << 8 does not overflow.
      const auto big = static_cast<std::uint16_t>(sample[x] << 8 | sample[x] >> 8);
      std::memcpy(row + 2 * x, &big, 2);
    }
  };
  return rows;
}

// Does not check `strength` itself: WriteNormalMapBeside does so before calling.
PngRows NormalMapRows(const heightfield::HeightMap<double>& heights, heightfield::NormalConvention convention,
                      double strength, heightfield::NormalEdges edges) {
  PngRows rows;
  rows.width = heights.width;
  rows.height = heights.height;
  rows.pixels = PngPixels::Rgb8;
  // Each row from the heights as the encoder's threads ask for it: NormalMapRow only reads the map.
  rows.fillRow = [&heights, convention, strength, edges](int y, std::uint8_t* row) {
    heightfield::NormalMapRow(heights, y, strength, convention, row, edges);
  };
  return rows;
}

void SaveHeights16(const heightfield::HeightMap<std::uint16_t>& heights, FileFormat format,
                   const QString& fileName, std::string_view settingsText,
                   const work::ProgressObserver* observer) {
  // Commit is reached only if the write did not throw. The empty braces give the default PNG
  // tuning.
  WriteHeights16Beside(heights, format, fileName, settingsText, observer, {})->Commit();
}

void SaveHeightsFloat(const heightfield::HeightMap<float>& heights, FileFormat format, const QString& fileName,
                      std::string_view settingsText, const work::ProgressObserver* observer) {
  WriteHeightsFloatBeside(heights, format, fileName, settingsText, observer)->Commit();
}

void SaveNormalMap(const heightfield::HeightMap<double>& heights, heightfield::NormalConvention convention,
                   double strength, const QString& fileName, std::string_view settingsText,
                   const work::ProgressObserver* observer, heightfield::NormalEdges edges) {
  WriteNormalMapBeside(heights, convention, strength, fileName, settingsText, observer, edges, {})->Commit();
}

std::unique_ptr<AtomicFile> WriteHeights16Beside(const heightfield::HeightMap<std::uint16_t>& heights, FileFormat format,
                                                 const QString& fileName, std::string_view settingsText,
                                                 const work::ProgressObserver* observer,
                                                 const PngTuning& pngTuning) {
  // A wrong depth is a caller's mistake, hence logic_error and not PictureFileError. A format
  // added at this depth needs its own case below, since the default writes nothing.
  if (RowOf(format).depth != ExportDepth::Bits16) throw std::logic_error("16-bit heights asked for in another format");
  RequirePixels(heights, fileName);
  return WriteBeside(fileName, [&](QIODevice& device) {
    switch (format) {
      case FileFormat::Png16: return WritePng(Gray16Rows(heights), settingsText, device, observer, pngTuning);
      case FileFormat::Tiff16: return WriteGray16Tiff(RowsOf(heights), settingsText, device, observer);
      case FileFormat::Raw16: return WriteRaw16(RowsOf(heights), device, observer);
      default: return;
    }
  });
}

std::unique_ptr<AtomicFile> WriteHeightsFloatBeside(const heightfield::HeightMap<float>& heights, FileFormat format,
                                                    const QString& fileName, std::string_view settingsText,
                                                    const work::ProgressObserver* observer, bool forSpeed) {
  if (RowOf(format).depth != ExportDepth::Float) throw std::logic_error("float heights asked for in another format");
  RequirePixels(heights, fileName);
  // `forSpeed` reaches both encoders; SaveHeightsFloat leaves it false.
  return WriteBeside(fileName, [&](QIODevice& device) {
    switch (format) {
      case FileFormat::FloatTiff: return WriteFloatTiff(RowsOf(heights), settingsText, device, observer, forSpeed);
      case FileFormat::Exr: return WriteFloatExr(RowsOf(heights), settingsText, device, observer, forSpeed);
      default: return;
    }
  });
}

std::unique_ptr<AtomicFile> WriteNormalMapBeside(const heightfield::HeightMap<double>& heights,
                                                 heightfield::NormalConvention convention, double strength,
                                                 const QString& fileName, std::string_view settingsText,
                                                 const work::ProgressObserver* observer,
                                                 heightfield::NormalEdges edges, const PngTuning& pngTuning) {
  RequirePixels(heights, fileName);
  // Stops NaN and both infinities before WriteBeside creates the file.
  if (!std::isfinite(strength))
    throw PictureFileError("The normal map strength must be a finite number");
  // No normal is computed yet: this only sets the size and the callback, and the work happens
  // inside WritePng.
  const PngRows rows = NormalMapRows(heights, convention, strength, edges);
  return WriteBeside(fileName, [&](QIODevice& device) { WritePng(rows, settingsText, device, observer, pngTuning); });
}
