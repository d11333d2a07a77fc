#pragma once

// Reading a raw deflate stream (RFC 1951) as far as its block structure: a bit reader, canonical Huffman
// codes and the walk over block headers and symbols that finds the final block. Nothing is decompressed.
// The writers use it to join streams that libdeflate finished into one (joinable_deflater.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace deflate_stream {

// Reads a deflate stream's bits, least significant first; reads past the end give zeros and set `overrun`.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Peek(int count) const {
    std::uint64_t word = 0;
    const std::size_t byte = position_ >> 3;
    if (byte + 8 <= size_) {
      std::memcpy(&word, data_ + byte, 8);  // little-endian machines only, as the renderer is
    } else {
      for (std::size_t i = 0; i < 8 && byte + i < size_; ++i) word |= std::uint64_t{data_[byte + i]} << (8 * i);
    }
    return static_cast<std::uint32_t>((word >> (position_ & 7)) & ((std::uint64_t{1} << count) - 1));
  }
  void Skip(std::uint64_t count) {
    position_ += count;
    if (position_ > std::uint64_t{size_} * 8) overrun = true;
  }
  std::uint32_t Read(int count) {
    const std::uint32_t bits = Peek(count);
    Skip(static_cast<std::uint64_t>(count));
    return bits;
  }
  void AlignToByte() { Skip((8 - (position_ & 7)) & 7); }
  std::uint64_t position() const { return position_; }
  void Seek(std::uint64_t position) {
    position_ = 0;
    Skip(position);
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool overrun = false;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t position_ = 0;
};

// A canonical Huffman code: a table of all 10-bit inputs for the short codes, which are nearly all the
// symbols read, and the canonical bit-by-bit decoding for the rest.
class HuffmanTable {
 public:
  // False for lengths that are no prefix code deflate allows (over-subscribed).
  bool Build(const std::uint8_t* lengths, int count);

  // The next symbol, or -1 for bits that are no code.
  int Decode(BitReader& bits) const;

 private:
  static constexpr int kTableBits = 10;
  struct Entry {
    std::uint16_t symbol;
    std::uint8_t length;
  };
  std::array<Entry, 1 << kTableBits> entries_{};
  int perLength_[16] = {};
  std::array<std::uint16_t, 288> sorted_{};
};

// For skipping symbols without decoding them: for every input of kBits bits, how many bits the code it
// starts with takes together with the extra bits that follow it, and what the symbol is to the walk.
class SkipTable {
 public:
  static constexpr int kBits = 11;
  enum Kind : std::uint8_t { kLiteral, kLength, kEndOfBlock, kSlow };
  struct Entry {
    std::uint8_t bits;  // code and extra bits
    Kind kind;          // kSlow: a code longer than kBits, or no code: read it the slow way
  };
  // `literals`: the literal/length alphabet, else the distance alphabet. False for lengths that are no
  // prefix code deflate allows (over-subscribed).
  bool Build(const std::uint8_t* lengths, int count, bool literals);
  Entry operator[](std::uint64_t bits) const { return entries_[bits & ((1u << kBits) - 1)]; }

 private:
  std::array<Entry, 1 << kBits> entries_{};
};

// Finds, in a complete raw deflate stream, where its final block's header bit is and where the stream's
// last bit ends, both counted in bits from the start of `data`. False when the stream is not one deflate
// would read. Keeps its tables from stream to stream.
class FinalBlockFinder {
 public:
  bool Find(const std::uint8_t* data, std::size_t size, std::uint64_t& finalBit, std::uint64_t& endBit);

 private:
  bool FixedCodes();
  bool DynamicCodes(BitReader& bits);
  bool SkipSymbols(BitReader& bits);
  bool SkipOneSymbol(BitReader& bits, bool& endOfBlock);
  bool BuildCodes(const std::uint8_t* lengths, int literalCount, int distanceCount);

  HuffmanTable lengthCodes_, literals_, distances_;
  SkipTable literalSkips_, distanceSkips_;
  // The block's code lengths, for literals_ and distances_ when first needed.
  std::array<std::uint8_t, 288 + 32> codeLengths_{};
  int literalCount_ = 0, distanceCount_ = 0;
  bool carefulCodes_ = false;
};

}  // namespace deflate_stream
