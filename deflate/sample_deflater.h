#pragma once

// A deflate writer made for rows of 2-byte samples: 16-bit heights after a PNG filter or TIFF's predictor
// (and the two high byte planes of float heights, where it does nearly as well).
//
// Such rows are nearly noise in their low bytes, so a general deflater spends most of its time looking for
// matches at every byte and finding none. This one looks only where a sample starts, takes the one match
// a hash table offers there (or the next sample's, when that one is longer), and codes each block with
// its own Huffman codes, the fixed codes or stored bytes, whichever is smallest. Its blocks are never
// marked final unless asked, so pieces deflated apart on several threads join into one stream without
// walking them afterwards.
//
// On Up-filtered 16-bit PNG rows at 4096 (bench/deflate_bench.cpp; 2 cores, AMD EPYC with AVX-512, busy; medians
// of 3 runs) this takes 0.35 to 0.48 of libdeflate 1's time for 0.8 to 1.5 % more; ISA-L's igzip held to its
// plain C code is as fast at level 1 but 2 to 5 % larger, and as small at level 3 but 1.2 to 1.5 times as slow.
// Neither is within 10 % of its time and 2 % of its size, so this stays: for 16-bit PNG, and for TIFF strips and
// float high planes, rows of the same kind that an earlier run of the same measurement settled alike.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sample_deflate {

class SampleDeflater {
 public:
  // Appends `data` to the raw deflate stream in `out`. The data are rows of `rowBytes` bytes (the last
  // may be shorter; 0 makes the piece one row), each `leadBytes` bytes (a PNG row's filter type) and then
  // 2-byte samples. Unless `last`, the blocks end on a byte boundary with an empty stored block, as a
  // sync flush does, and another piece may follow; the last piece's last block is final. Pieces are at
  // most 1 GiB (std::length_error beyond).
  void Compress(const std::uint8_t* data, std::size_t size, std::size_t rowBytes, std::size_t leadBytes, bool last,
                std::vector<std::uint8_t>& out);

  // About the bytes Compress would append for `data` as a last piece, worked out without writing them: to
  // choose between ways of filtering rows at a fraction of the cost.
  std::size_t CompressedSize(const std::uint8_t* data, std::size_t size, std::size_t rowBytes, std::size_t leadBytes);

 private:
  // Compress, or with no `out` only the bits its blocks would take.
  std::uint64_t Deflate(const std::uint8_t* data, std::size_t size, std::size_t rowBytes, std::size_t leadBytes,
                        bool last, std::vector<std::uint8_t>* out);

  std::vector<std::uint32_t> heads_;    // by hash of a sample pair: where it was last seen, biased
  std::uint32_t base_ = 0;              // where the next piece's positions start in `heads_`
  std::vector<std::uint32_t> symbols_;  // the block's literals and matches
};

}  // namespace sample_deflate
