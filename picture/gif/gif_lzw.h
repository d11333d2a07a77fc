#pragma once

// A GIF image of 8-bit palette indices coded as giflib codes it, byte for byte: the image descriptor
// (the whole screen, no palette of its own, not interlaced), the code size 8, the LZW codes in sub-blocks
// of 255 bytes and the empty sub-block that ends them. giflib finds its strings in a hash table of its own
// that took three fifths of a 64-frame GIF loop's time at 1024; this one keeps them in a small table that
// stays in the processor's nearest cache, and takes a run of one pixel value as far as the table knows
// the run at once (a rain loop's GIF took half the processor time with it; a four-wave loop's about the
// same).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gif_lzw {

class ImageCoder {
 public:
  ImageCoder();

  // Starts an image of `width` x `height` pixels (1 to 65535 a side) at the end of `out`: its descriptor
  // and code size, and the clear code every image starts with.
  void Begin(int width, int height, std::vector<std::uint8_t>& out);
  // Codes the next `count` pixels, row after row.
  void Add(const std::uint8_t* pixels, std::size_t count);
  // Codes what is left, the end code and the last sub-block, after the image's last pixel.
  void End();

  // What the calls append to `out` is final: only whole sub-blocks, until End appends the rest; the caller
  // may take it away between calls.

 private:
  void Put(int code);
  // Moves the coded bytes to the output as sub-blocks: the whole ones, or `all`.
  void PutSubBlocks(bool all);
  void Clear();

  std::vector<std::uint8_t>* out_ = nullptr;
  std::vector<std::uint8_t> coded_;  // coded bytes not yet in a sub-block
  int current_ = -1;         // the code of the string being grown; none before the first pixel
  int nextCode_ = 0;
  int codeBits_ = 0;
  int codeLimit_ = 0;  // 1 << codeBits_
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  // Open addressing, each slot a string's prefix code and last pixel (its key) above its code, 0 when
  // free: a string's code is never 0.
  std::vector<std::uint32_t> slots_;
  // For each pixel value, the codes of the strings of it repeated, by length (entry 0 unused). A run's
  // strings come one length at a time, so the table holds those of every length up to the longest.
  std::vector<std::vector<std::uint16_t>> runCodes_;
  std::array<std::uint16_t, 1 << 8> longestRun_{};  // for each pixel value, the last of its runCodes_
};

}  // namespace gif_lzw
