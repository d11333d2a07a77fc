#pragma once

#include <libdeflate.h>

#include <memory>
#include <new>

// A libdeflate compressor, freed with its owner.
struct LibdeflateCompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using LibdeflateCompressor = std::unique_ptr<libdeflate_compressor, LibdeflateCompressorFree>;

// A compressor at `level` (libdeflate's 0 to 12). Throws std::bad_alloc when libdeflate cannot make one.
inline LibdeflateCompressor NewLibdeflateCompressor(int level) {
  LibdeflateCompressor compressor(libdeflate_alloc_compressor(level));
  if (!compressor) throw std::bad_alloc();
  return compressor;
}
