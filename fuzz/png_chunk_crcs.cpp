/*
 * Walks a PNG's chunks in place and rewrites their CRCs.
 */
#include "fuzz/png_chunk_crcs.h"

#include <zlib.h>

namespace fuzzing {

void MendPngChunkCrcs(std::uint8_t* data, std::size_t size) {
  // A chunk takes 12 bytes besides its data: length, type and CRC. Testing size first keeps size -
  // 12 from wrapping.
  for (std::size_t at = 8; size >= 12 && at <= size - 12;) {
    const std::uint32_t length = std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
                                 std::uint32_t{data[at + 2]} << 8 | data[at + 3];
    if (length > size - at - 12) return;
    const auto crc = static_cast<std::uint32_t>(crc32(0, data + at + 4, 4 + length));
    std::uint8_t* out = data + at + 8 + length;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + std::size_t{length};
  }
}

}  // namespace fuzzing
