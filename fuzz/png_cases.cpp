/*
 * Makes PNG pictures from a fuzz case and compares libpng's reading with them. A caller takes the
 * kind of pixels from PixelsOf, a size from PngSizeOf and the samples from PngPictureOf; Rows then
 * offers those bytes to a writer row by row. RequireSame checks the decoded file against the same
 * picture, with BitDepthOf and ColorTypeOf giving the header values to expect.
 */
#include "fuzz/png_cases.h"

#include <algorithm>
#include <cstring>

namespace fuzzing {

PngRows PngPicture::Rows() const {
  PngRows rows{width, height, pixels, {}};
  const std::uint8_t* data = bytes.data();
  const std::size_t n = rowBytes();
  // The lambda holds a bare pointer and the row length, so resizing bytes after this call can
  // leave it pointing at freed memory.
  rows.fillRow = [data, n](int y, std::uint8_t* row) { std::memcpy(row, data + static_cast<std::size_t>(y) * n, n); };
  return rows;
}

// The remainder picks the kind, a byte of 7 giving the value 2; this counts on the enum's values
// running from 0 to 4.
PngPixels PixelsOf(WriterCase& c) { return static_cast<PngPixels>(c.Byte() % 5); }

void PngSizeOf(WriterCase& c, PngPixels pixels, std::size_t largestBytes, int& width, int& height) {
  // Turns the byte limit into a pixel limit: 131072 bytes at 8 bytes a pixel allow 16384 pixels.
  // When that falls below 4096, it limits the side as well.
  const std::size_t largestPixels = largestBytes / static_cast<std::size_t>(BytesPerPixel(pixels));
  c.Size(64, static_cast<int>(std::min<std::size_t>(4096, largestPixels)), largestPixels, width, height);
}

PngPicture PngPictureOf(WriterCase& c, int width, int height, PngPixels pixels) {
  PngPicture picture{width, height, pixels, {}};
  const std::size_t size = picture.rowBytes() * static_cast<std::size_t>(height);
  if (BitDepthOf(pixels) == 8) {
    picture.bytes = c.Samples<std::uint8_t>(size);
  } else {
    const std::vector<std::uint16_t> samples = c.Samples<std::uint16_t>(size / 2);
    picture.bytes.resize(size);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // High byte first whatever the machine's own order: 0x1234 is stored as 0x12, 0x34.
      picture.bytes[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
      picture.bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
    }
  }
  return picture;
}

int BitDepthOf(PngPixels pixels) { return pixels == PngPixels::Gray16 || pixels == PngPixels::Rgba16 ? 16 : 8; }

int ColorTypeOf(PngPixels pixels) {
  switch (pixels) {
    case PngPixels::Gray8:
    case PngPixels::Gray16: return 0;
    case PngPixels::Rgb8: return 2;
    case PngPixels::Rgba8:
    case PngPixels::Rgba16: return 6;
  }
  // No PNG colour type is -1, so a kind without a case above fails in RequireSame.
  return -1;
}

std::string NameOf(PngPixels pixels) {
  switch (pixels) {
    case PngPixels::Gray8: return "Gray8";
    case PngPixels::Gray16: return "Gray16";
    case PngPixels::Rgb8: return "Rgb8";
    case PngPixels::Rgba8: return "Rgba8";
    case PngPixels::Rgba16: return "Rgba16";
  }
  return "?";
}

}  // namespace fuzzing

#include "fuzz/png_decode.h"
#include "fuzz/round_trip_failure.h"

namespace fuzzing {

void RequireSame(const DecodedPng& decoded, const PngPicture& picture, const std::string& settingsText,
                 const std::string& what) {
  const std::string was = what + " (" + std::to_string(picture.width) + " x " + std::to_string(picture.height) + " " +
                          NameOf(picture.pixels) + ")";
  Require(decoded.width == static_cast<std::uint32_t>(picture.width) &&
              decoded.height == static_cast<std::uint32_t>(picture.height),
          was + ": read back as " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height));
  Require(decoded.bitDepth == BitDepthOf(picture.pixels) && decoded.colorType == ColorTypeOf(picture.pixels),
          was + ": read back with bit depth " + std::to_string(decoded.bitDepth) + ", colour type " +
              std::to_string(decoded.colorType));
  // With both ends given, rows that are too short or too long stop the comparison at the shorter
  // one's end, and the check below then fails.
  const auto differ = std::mismatch(picture.bytes.begin(), picture.bytes.end(), decoded.pixels.begin(), decoded.pixels.end());
  Require(differ.first == picture.bytes.end() && differ.second == decoded.pixels.end(),
          was + ": the rows differ from byte " + std::to_string(differ.first - picture.bytes.begin()));
  std::vector<std::string> found;
  for (const auto& [keyword, text] : decoded.texts)
    if (keyword == kPngSettingsKeyword) found.push_back(text);
  // Text chunks with other keywords do not count. A second settings chunk fails like a missing
  // one, even if both hold the right text.
  Require(found.size() == (settingsText.empty() ? 0u : 1u), was + ": " + std::to_string(found.size()) + " settings chunks");
  Require(found.empty() || found[0] == settingsText, was + ": the settings text differs");
}

}  // namespace fuzzing
