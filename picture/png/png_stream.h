#pragma once

// What the still and the animated PNG writers share: chunks and the file's head (png_encoder.cpp) and the
// deflating of a picture's rows into the one zlib stream a PNG's image data holds (png_pipeline.cpp, with
// the row filters of png_filters.h and the pieces of joinable_deflater.h or, for 16-bit rows,
// sample_deflater.h). For the writers in this library only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/png/png_encoder.h"
#include "work/progress.h"

class QIODevice;

namespace png_stream {

using Bytes = std::vector<std::uint8_t>;

// Throws PictureFileError("The PNG encoder failed: " + why).
[[noreturn]] void Fail(const std::string& why);

void PutBigEndian(Bytes& out, std::uint32_t value);

// One chunk: length, type, data, CRC. The data is `prefix` followed by `data`, written straight from both,
// so a frame's sequence number goes in front of a large block without copying the block.
void WriteChunk(QIODevice& device, const char (&type)[5], const std::uint8_t* data, std::size_t size,
                const std::uint8_t* prefix = nullptr, std::size_t prefixSize = 0);

// Throws PictureFileError for rows no PNG can hold (no pixels) or no rows at all.
void CheckRows(const PngRows& rows);

// Refuses rows no PNG can hold and a settings text too long for a chunk, asks the observer whether to stop,
// and only then writes the signature, IHDR and the settings text chunk (when the text is not empty).
void WriteHead(const PngRows& rows, std::string_view settingsText, QIODevice& device,
               const work::ProgressObserver* observer);

// Where a picture's rows stand in the progress of the whole file: rows reported are `rowsBefore` plus the
// rows done, out of `totalRows`.
struct RowProgress {
  const work::ProgressObserver* observer = nullptr;
  std::int64_t rowsBefore = 0;
  std::int64_t totalRows = 0;
};

// Deflates the rows into one zlib stream, handed in order to `writePiece` a block at a time (the last with
// the Adler-32 at its end). Blocks are compressed in parallel as WritePng does, with the same bytes for the
// same rows and tuning. Asks the observer whether to stop before every block but after the last.
void WriteImageStream(const PngRows& rows, const PngTuning& tuning, const RowProgress& progress,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& writePiece);

}  // namespace png_stream
