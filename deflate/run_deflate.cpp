#include "deflate/run_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "deflate/deflate_format.h"

namespace run_deflate {
namespace {

using deflate_format::kLongestStored;
constexpr std::size_t kLongestCopy = deflate_format::kLongestMatch;

constexpr std::size_t kWindow = kShortestRun / 2;
static_assert(kWindow >= 16 && kWindow % 8 == 0);

bool Uniform(const std::uint8_t* data, std::uint64_t word) {
  for (std::size_t i = 0; i < kWindow; i += 8) {
    std::uint64_t next = 0;
    std::memcpy(&next, data + i, 8);
    if (next != word) return false;
  }
  return true;
}

// Finds the first run of at least kShortestRun equal bytes in data[from, size): [start, end). Such a run
// holds one of the windows of kShortestRun / 2 bytes laid end to end from `from`, so only a window whose
// bytes are all equal is looked at more closely, and noise is passed over a window at a time.
bool NextRun(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t& start, std::size_t& end) {
  for (std::size_t window = from; window + kWindow <= size; window += kWindow) {
    const std::uint8_t byte = data[window];
    const std::uint64_t word = 0x0101010101010101u * byte;
    if (!Uniform(data + window, word)) continue;
    start = window;
    while (start > from && data[start - 1] == byte) --start;
    end = window + kWindow;
    while (end + 8 <= size) {
      std::uint64_t next = 0;
      std::memcpy(&next, data + end, 8);
      if (next != word) break;
      end += 8;
    }
    while (end < size && data[end] == byte) ++end;
    if (end - start >= kShortestRun) return true;
  }
  return false;
}

// Appends deflate's bits to a byte vector, least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  ~BitWriter() { AlignToByte(); }
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;

  void Put(std::uint32_t bits, int count) {
    buffer_ |= std::uint64_t{bits} << held_;
    held_ += count;
    while (held_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      held_ -= 8;
    }
  }
  // A Huffman code goes out from its most significant bit.
  void PutCode(std::uint32_t code, int length) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Put(reversed, length);
  }
  void AlignToByte() {
    if (held_ > 0) Put(0, 8 - held_);
  }
  bool aligned() const { return held_ == 0; }
  // Whole bytes, at a byte boundary.
  void Bytes(const std::uint8_t* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
};

// The fixed code of literal/length symbol `symbol` (RFC 1951, 3.2.6).
void PutFixedSymbol(BitWriter& bits, int symbol) {
  if (symbol < 144) bits.PutCode(0x30u + static_cast<std::uint32_t>(symbol), 8);
  else if (symbol < 256) bits.PutCode(0x190u + static_cast<std::uint32_t>(symbol - 144), 9);
  else if (symbol < 280) bits.PutCode(static_cast<std::uint32_t>(symbol - 256), 7);
  else bits.PutCode(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8);
}

// A copy of `length` (3 to 258) bytes from distance 1: its length symbol and extra bits, and distance code 0.
void PutCopy(BitWriter& bits, std::size_t length) {
  const deflate_format::LengthCode& code = deflate_format::kLengthCodes[length];
  PutFixedSymbol(bits, code.symbol);
  if (code.extraBits > 0) bits.Put(code.extra, code.extraBits);
  bits.PutCode(0, deflate_format::kFixedDistanceLength);
}

// Stored blocks of `size` bytes; with `empty`, one block of none.
void PutStored(BitWriter& bits, const std::uint8_t* data, std::size_t size, bool empty = false) {
  for (std::size_t done = 0; done < size || empty; empty = false) {
    const std::size_t length = std::min(kLongestStored, size - done);
    bits.Put(0, 3);  // not final, stored
    bits.AlignToByte();
    const auto l = static_cast<std::uint16_t>(length);
    const auto n = static_cast<std::uint16_t>(~l);
    const std::uint8_t lengths[4] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8),
                                      static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
    bits.Bytes(lengths, 4);
    if (length > 0) bits.Bytes(data + done, length);
    done += length;
  }
}

void PutRun(BitWriter& bits, std::uint8_t byte, std::size_t length) {
  bits.Put(2, 3);  // not final, fixed codes
  PutFixedSymbol(bits, byte);
  std::size_t left = length - 1;
  while (left >= 3) {
    // Never leave 1 or 2 behind a full copy when a shorter one leaves none.
    std::size_t copy = std::min(left, kLongestCopy);
    if (left > kLongestCopy && left - copy < 3) copy = left - 3;
    PutCopy(bits, copy);
    left -= copy;
  }
  for (; left > 0; --left) PutFixedSymbol(bits, byte);
  PutFixedSymbol(bits, 256);
}

}  // namespace

std::size_t RunBytes(const std::uint8_t* data, std::size_t size) {
  std::size_t inRuns = 0;
  for (std::size_t start = 0, end = 0; NextRun(data, size, end, start, end);) inRuns += end - start;
  return inRuns;
}

void AppendBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  BitWriter bits(out);
  std::size_t stored = 0;  // start of the bytes not yet written
  for (std::size_t start = 0, end = 0; NextRun(data, size, stored, start, end); stored = end) {
    PutStored(bits, data + stored, start - stored);
    PutRun(bits, data[start], end - start);
  }
  PutStored(bits, data + stored, size - stored);
  // A run's block ends inside a byte: an empty stored block brings the stream to the boundary.
  if (!bits.aligned()) PutStored(bits, nullptr, 0, true);
}

void AppendEnd(std::vector<std::uint8_t>& out) {
  BitWriter bits(out);
  bits.Put(3, 3);  // final, fixed codes
  PutFixedSymbol(bits, 256);
}

void AppendZlibHeader(std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // fastest; header check bits
}

void AppendZlibEnd(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  AppendEnd(out);
  const auto adler = static_cast<std::uint32_t>(libdeflate_adler32(1, data, size));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
}

void AppendZlib(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  AppendZlibHeader(out);
  AppendBlocks(data, size, out);
  AppendZlibEnd(data, size, out);
}

bool RunsComeClose(std::size_t runCoded, std::size_t deflated) {
  constexpr double kMargin = 0.05;
  return static_cast<double>(runCoded) <= (1 + kMargin) * static_cast<double>(deflated);
}

bool MostlyRuns(std::size_t inRuns, std::size_t size) { return 4 * inRuns >= 3 * size; }

}  // namespace run_deflate
