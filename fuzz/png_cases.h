#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/writer_case.h"
#include "picture/png/png_encoder.h"

namespace fuzzing {

// A picture's PNG rows as the writers take them: its size, kind of pixels and the rows' bytes in PNG order
// (16-bit samples big-endian), made from the case with at most `largestBytes` of them.
struct PngPicture {
  int width = 0, height = 0;
  PngPixels pixels = PngPixels::Gray8;
  std::vector<std::uint8_t> bytes;

  std::size_t rowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(BytesPerPixel(pixels)); }
  // Rows that read from `bytes`, which must outlive them.
  PngRows Rows() const;
};

PngPixels PixelsOf(WriterCase& c);
PngPicture PngPictureOf(WriterCase& c, int width, int height, PngPixels pixels);
// A size for `pixels` with at most `largestBytes` bytes of rows, each side at least 1.
void PngSizeOf(WriterCase& c, PngPixels pixels, std::size_t largestBytes, int& width, int& height);

// What IHDR says of `pixels`: bit depth and colour type.
int BitDepthOf(PngPixels pixels);
int ColorTypeOf(PngPixels pixels);
std::string NameOf(PngPixels pixels);

}  // namespace fuzzing

namespace fuzzing {

struct DecodedPng;

// Throws RoundTripFailure unless libpng's reading of a file holds `picture` exactly and, when `settingsText`
// is not empty, that text in the settings chunk (and no settings chunk otherwise).
void RequireSame(const DecodedPng& decoded, const PngPicture& picture, const std::string& settingsText,
                 const std::string& what);

}  // namespace fuzzing
