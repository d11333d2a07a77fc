#pragma once

// A raw deflate stream made of pieces deflated one at a time, on any thread, and joined in order.
//
// libdeflate compresses a whole buffer, better and several times faster than zlib at the same size, but
// always as a finished stream: its last deflate block carries the "final" bit. To join blocks into one
// stream, that bit is found by walking the block headers and Huffman symbols (no output is made, so this
// costs a small part of the compression), cleared, and the stream ended with an empty stored block, which
// brings it to a byte boundary as a sync flush does.
//
// Against ISA-L's igzip held to its plain C code, on Up-filtered 8-bit PNG rows at 4096 (bench/deflate_bench.cpp;
// 2 cores, AMD EPYC with AVX-512, busy; medians of 3 runs): levels 1 and 2 write 13 to 28 % more than level 1
// here, and level 3 writes 3 to 8 % more in 1.8 to 2.1 times its time.
// None is within 10 % of its time and 2 % of its size, and igzip left to its own choice of code makes other
// streams on other processors: libdeflate stays for 8-bit PNG.

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "deflate/deflate_stream.h"

// Deflates pieces with libdeflate (no zlib header: a stream's header and checksum are written once for all
// its pieces). Failures throw DeflateError(failurePrefix + why).
class JoinableDeflater {
 public:
  JoinableDeflater(int level, std::string failurePrefix);
  ~JoinableDeflater();
  JoinableDeflater(const JoinableDeflater&) = delete;
  JoinableDeflater& operator=(const JoinableDeflater&) = delete;

  // Appends to `out` the deflated `data`, as a stream of its own: ended by a byte-aligned empty stored
  // block, not final, so that another piece can follow; or, for the last piece, finished.
  void Compress(const std::uint8_t* data, std::size_t size, bool last, std::vector<std::uint8_t>& out);

 private:
  [[noreturn]] void Fail(const std::string& why) const;

  int level_;
  std::string failurePrefix_;
  libdeflate_compressor* compressor_;
  deflate_stream::FinalBlockFinder finder_;
};
