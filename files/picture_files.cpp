/*
 * Encodes a gray picture into an AtomicFile in the format its name selects. WritePictureBeside
 * does the checks and the encoding and hands back the uncommitted file; SavePicture is the same
 * followed at once by the commit.
 */
#include "files/picture_files.h"

#include <string>

#include "picture/bmp_encoder.h"
#include "picture/picture_format.h"
#include "work/quoted.h"

void SavePicture(const heightfield::GrayPicture& picture, const QString& fileName, std::string_view settingsText,
                 const work::ProgressObserver* observer, int jpegQuality, JpegDensity jpegDensity) {
  // The temporary pointer owns the file until the statement ends, so a Commit that throws still
  // has it destroyed.
  WritePictureBeside(picture, fileName, settingsText, observer, jpegQuality, {}, jpegDensity)->Commit();
}

std::unique_ptr<AtomicFile> WritePictureBeside(const heightfield::GrayPicture& picture, const QString& fileName,
                                               std::string_view settingsText,
                                               const work::ProgressObserver* observer, int jpegQuality,
                                               const PngTuning& pngTuning, JpegDensity jpegDensity) {
  const std::string name = fileName.toStdString();
  if (picture.width() == 0 || picture.height() == 0)
    throw PictureFileError("There is no picture to save in " + work::Quoted(name) + ": draw or clear one first");
  const FileFormat format = FormatForFileName(fileName);
  // Refused before the target is touched, and before any time goes into encoding.
  if (format == FileFormat::Bmp) RequireBmpFits(picture, BmpDepth::Bits24);
  // The two BMP kinds are checked apart because 4 bytes a pixel reach a size limit sooner than 3.
  if (format == FileFormat::CodecBmp) RequireBmpFits(picture, BmpDepth::Bits32);
  auto file = std::make_unique<AtomicFile>(fileName);
  // If encoding throws or is cancelled, unwinding destroys the file before a caller could commit
  // it.
  file->WriteWith([&](QIODevice& device) {
    WritePicture(picture, format, settingsText, device, observer, jpegQuality, pngTuning, jpegDensity);
  });
  return file;
}
