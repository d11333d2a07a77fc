#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

// A PNG as libpng reads it, nothing converted: the header's fields, the rows' bytes as the file holds them
// (16-bit samples big-endian), without filter bytes, and the text chunks.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::pair<std::string, std::string>> texts;  // keyword, text
};

// Reads `png` with libpng, strictly: any error or warning (a bad CRC in any chunk, a bad Adler-32, data
// left over after the image) throws RoundTripFailure, saying `what` could not be read and why.
DecodedPng DecodePng(const std::uint8_t* png, std::size_t size, const std::string& what);

}  // namespace fuzzing
