// libFuzzer's own mutations of a PNG, then every chunk's CRC made right again: the reader of the settings
// checks the CRC of the chunk that holds them, so without this nearly every mutation of that chunk stops
// there. One mutation in eight keeps its CRCs as they came out, so damaged chunks are still tried.
#include <cstddef>
#include <cstdint>

#include "fuzz/png_chunk_crcs.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (seed % 8 != 0) fuzzing::MendPngChunkCrcs(data, size);
  return size;
}
