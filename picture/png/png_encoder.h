#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "work/progress.h"

class QIODevice;

// A fast PNG writer. The rows are cut into blocks of a fixed number of rows; the blocks are filtered and
// deflated on all cores at once and joined, in order, into the one zlib stream a PNG holds: each block but
// the last ends on a byte boundary with an empty stored block (a sync flush) and the Adler-32 checksums of
// the blocks are combined. Blocks go to the device as they are finished, in order, so only a few blocks a
// thread are ever held in memory, whatever the picture's size.
//
// Each block chooses its filters by trial: its first rows are deflated once unfiltered and once with the
// per-row filter of least absolute sum (the usual adaptive heuristic), and the smaller wins for the whole
// block. Wave pictures whose rings repeat along the rows compress best unfiltered; smooth gradients with
// the adaptive filters.

enum class PngPixels { Gray8, Gray16, Rgb8, Rgba8, Rgba16 };

// Bytes a pixel takes in a PNG row of `pixels`.
int BytesPerPixel(PngPixels pixels);

struct PngRows {
  int width = 0;
  int height = 0;
  PngPixels pixels = PngPixels::Gray8;
  // Fills `row` with row y in PNG byte order (Gray16: big-endian samples; Rgb8: R, G, B; Rgba8: R, G,
  // B, A; Rgba16: the same, each big-endian), without the filter byte. Called from several threads at once for different rows; a row may be asked for twice.
  std::function<void(int y, std::uint8_t* row)> fillRow;
};

// How the work is cut. The bytes written depend on the block size, never on the number of threads.
struct PngTuning {
  int threads = 0;       // 0: one a core
  int rowsPerBlock = 0;  // 0: about 2 MiB of pixels a block
  // Deflate 8-bit and RGB rows for speed rather than size, as a loop's many frames are (16-bit rows have a
  // deflater of their own, fast either way). The bytes depend on it. png_pipeline.cpp says how.
  bool forSpeed = false;
};

// The keyword of the text chunk that carries a settings file's text.
inline constexpr std::string_view kPngSettingsKeyword = "Ripplesmith settings";

// Writes a complete PNG (8-bit gray, 16-bit gray, 8-bit RGB, 8- or 16-bit RGBA; not interlaced) to `device`. A non-empty
// `settingsText` goes into an uncompressed UTF-8 iTXt chunk with keyword kPngSettingsKeyword, before the
// image data. The bytes are the same for the same rows and tuning whatever the thread count (with the same
// libdeflate); no time chunk.
// `observer` hears of the rows written and is asked before each block whether to stop.
// Throws work::Cancelled when asked to stop, WriteFailure when the device fails, PictureFileError
// ("The PNG encoder failed: ...") for a picture a PNG cannot hold or a compression failure; an exception
// from fillRow is passed on. On any of them the device holds a partial file.
void WritePng(const PngRows& rows, std::string_view settingsText, QIODevice& device,
              const work::ProgressObserver* observer = nullptr, const PngTuning& tuning = {});

// The rows of a gray picture as Gray8. The picture must outlive the rows' use.
PngRows GrayPictureRows(const heightfield::GrayPicture& picture);

// The text of the kPngSettingsKeyword chunk (iTXt, tEXt or zTXt, compressed or not; Latin-1 texts are
// given as UTF-8) of the PNG read from the device's current position, wherever the chunk stands before
// IEND. Walks the chunk headers and skips over other chunks' data. Nothing when the device does not hold a
// PNG, has no such chunk, or the chunk is damaged (bad checksum, bad compressed data).
std::optional<std::string> ReadPngSettingsText(QIODevice& device);
