#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <QString>

#include "heightfield/height_map.h"
#include "heightfield/normal_map.h"
#include "picture/file_formats.h"
#include "picture/picture_file_error.h"
#include "picture/png/png_encoder.h"
#include "work/progress.h"

class AtomicFile;

// Height fields exported at more than 8 bits, and their normal maps. Like SavePicture, each file is written
// beside its target and put in its place only once complete: on any failure or cancel an existing file
// keeps its old content and no partial or temporary file is left. A non-empty `settingsText` (a settings
// file's text) is carried where the format has room for it.
//
// Errors: PictureFileError for a map without pixels ("There is nothing to export to \"<file>\": the
// picture has no pixels", before the target is touched), a file that cannot be created or written ("Cannot
// create file ...", "Cannot write file ..." with the system's reason) or an encoder's failure.
// `observer` hears of the rows written and may cancel: work::Cancelled is then thrown.

// 16-bit gray (`format` Png16, Tiff16 or Raw16): PNG (settings in an iTXt chunk), TIFF (in the image
// description) or RAW (.r16: little-endian samples, no header, so no settings either).
// 32-bit float gray (FloatTiff or Exr), every bit of every sample kept: TIFF (settings in the image
// description) or OpenEXR (in a string attribute).

void SaveHeights16(const heightfield::HeightMap<std::uint16_t>& heights, FileFormat format,
                   const QString& fileName, std::string_view settingsText,
                   const work::ProgressObserver* observer = nullptr);

void SaveHeightsFloat(const heightfield::HeightMap<float>& heights, FileFormat format, const QString& fileName,
                      std::string_view settingsText, const work::ProgressObserver* observer = nullptr);

// The normal map of `heights` (heightfield::NormalMapRow) as an 8-bit RGB PNG, settings in an iTXt chunk.
// The rows are computed as the encoder asks for them; no RGB copy of the whole map is made. A strength
// that is not finite is refused with a PictureFileError before the target is touched.
void SaveNormalMap(const heightfield::HeightMap<double>& heights, heightfield::NormalConvention convention,
                   double strength, const QString& fileName, std::string_view settingsText,
                   const work::ProgressObserver* observer = nullptr,
                   heightfield::NormalEdges edges = heightfield::NormalEdges::Clamp);

// The rows SaveHeights16 writes to a PNG: Gray16, big-endian. The map must outlive the rows' use.
PngRows Gray16Rows(const heightfield::HeightMap<std::uint16_t>& heights);

// The rows SaveNormalMap writes: Rgb8, each computed as the encoder asks for it. The map must outlive the
// rows' use; `strength` must be finite.
PngRows NormalMapRows(const heightfield::HeightMap<double>& heights, heightfield::NormalConvention convention,
                      double strength, heightfield::NormalEdges edges);

// The files above written beside their targets but not put in their places: the caller commits them, so
// that files written on several threads at once take their places in order, or drops them, which removes
// them. PNGs are written with `pngTuning`; float heights `forSpeed` (a loop's frames) as the TIFF and EXR
// writers say.
std::unique_ptr<AtomicFile> WriteHeights16Beside(const heightfield::HeightMap<std::uint16_t>& heights, FileFormat format,
                                                 const QString& fileName, std::string_view settingsText,
                                                 const work::ProgressObserver* observer,
                                                 const PngTuning& pngTuning);
std::unique_ptr<AtomicFile> WriteHeightsFloatBeside(const heightfield::HeightMap<float>& heights, FileFormat format,
                                                    const QString& fileName, std::string_view settingsText,
                                                    const work::ProgressObserver* observer, bool forSpeed = false);
std::unique_ptr<AtomicFile> WriteNormalMapBeside(const heightfield::HeightMap<double>& heights,
                                                 heightfield::NormalConvention convention, double strength,
                                                 const QString& fileName, std::string_view settingsText,
                                                 const work::ProgressObserver* observer,
                                                 heightfield::NormalEdges edges, const PngTuning& pngTuning);
