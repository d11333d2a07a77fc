/*
 * Walks a deflate stream block by block, without inflating it, to find the bit where the final
 * block's header starts and the bit just past its end. Find skips stored blocks by their length;
 * for the others FixedCodes or DynamicCodes fills the literal and distance tables, which
 * SkipSymbols then decodes with until the end of the block. The tables are members rebuilt for
 * each such block, so Decode is only meaningful after a Build that returned true.
 */
#include "picture/deflate_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace deflate_stream {

bool HuffmanTable::Build(const std::uint8_t* lengths, int count) {
  std::fill(std::begin(perLength_), std::end(perLength_), 0);
  for (int i = 0; i < count; ++i) ++perLength_[lengths[i]];
  perLength_[0] = 0;
  // The codes still free at each length. Three codes of length 1 give 2 - 3 = -1, more than can
  // exist, and are refused; a set that leaves codes unused passes, and Decode returns -1 for
  // those.
  int left = 1;
  for (int length = 1; length <= 15; ++length) {
    left = 2 * left - perLength_[length];
    if (left < 0) return false;
  }
  // Where each length's symbols start in sorted_, which ends up ordered by length and then by
  // symbol, the order in which canonical codes are given out.
  int offset[16] = {};
  for (int length = 1; length < 15; ++length) offset[length + 1] = offset[length] + perLength_[length];
  for (int symbol = 0; symbol < count; ++symbol)
    if (lengths[symbol] != 0) sorted_[static_cast<std::size_t>(offset[lengths[symbol]]++)] = static_cast<std::uint16_t>(symbol);

  std::fill(entries_.begin(), entries_.end(), Entry{0, 0});
  int code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= kTableBits; ++length) {
    for (int k = 0; k < perLength_[length]; ++k, ++code, ++index) {
      // A code arrives first bit first, but the reader puts the first bit lowest, so the index is
      // the code reversed. Each index ending in those bits gets the entry: code 110 becomes 011
      // and fills 3, 11, 19 and so on.
      int reversed = 0;
      for (int i = 0, c = code; i < length; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
      for (int fill = reversed; fill < (1 << kTableBits); fill += 1 << length)
        entries_[static_cast<std::size_t>(fill)] = Entry{sorted_[index], static_cast<std::uint8_t>(length)};
    }
    code <<= 1;
  }
  return true;
}

int HuffmanTable::Decode(BitReader& bits) const {
  const std::uint32_t peek = bits.Peek(15);
  const Entry entry = entries_[peek & ((1u << kTableBits) - 1)];
  if (entry.length != 0) {
    bits.Skip(entry.length);
    return entry.symbol;
  }
  // Codes longer than kTableBits have no entry and are found a bit at a time: first is the lowest
  // code of the current length, index the place of its symbol in sorted_.
  int code = 0, first = 0, index = 0;
  for (int length = 1; length <= 15; ++length) {
    code |= static_cast<int>((peek >> (length - 1)) & 1u);
    const int count = perLength_[length];
    if (code - first < count) {
      bits.Skip(static_cast<std::uint64_t>(length));
      return sorted_[static_cast<std::size_t>(index + code - first)];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

bool FinalBlockFinder::Find(const std::uint8_t* data, std::size_t size, std::uint64_t& finalBit, std::uint64_t& endBit) {
  BitReader bits(data, size);
  for (;;) {
    // Taken before the final flag is read, so finalBit is the position of the flag itself.
    const std::uint64_t header = bits.position();
    const bool final = bits.Read(1) != 0;
    const std::uint32_t type = bits.Read(2);
    if (type == 0) {
      bits.AlignToByte();
      const std::uint32_t length = bits.Read(16);
      // A stored block gives its length twice, the second time with every bit inverted.
      if ((bits.Read(16) ^ length) != 0xFFFFu) return false;
      bits.Skip(std::uint64_t{length} * 8);
    } else if (type == 1 || type == 2) {
      if (!(type == 1 ? FixedCodes() : DynamicCodes(bits)) || !SkipSymbols(bits)) return false;
    } else {
      return false;
    }
    if (bits.overrun) return false;
    if (final) {
      finalBit = header;
      endBit = bits.position();
      return true;
    }
  }
}

bool FinalBlockFinder::FixedCodes() {
  std::array<std::uint8_t, 288 + 32> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
  std::fill(lengths.begin() + 288, lengths.end(), 5);
  return literals_.Build(lengths.data(), 288) && distances_.Build(lengths.data() + 288, 32);
}

bool FinalBlockFinder::DynamicCodes(BitReader& bits) {
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int literalCount = static_cast<int>(bits.Read(5)) + 257;
  const int distanceCount = static_cast<int>(bits.Read(5)) + 1;
  const int lengthCodeCount = static_cast<int>(bits.Read(4)) + 4;
  std::array<std::uint8_t, 19> lengthCodeLengths{};
  for (int i = 0; i < lengthCodeCount; ++i)
    lengthCodeLengths[static_cast<std::size_t>(kOrder[i])] = static_cast<std::uint8_t>(bits.Read(3));
  if (!lengthCodes_.Build(lengthCodeLengths.data(), 19)) return false;
  // Both sets of lengths are read as one run, as a repeat may cross from literals into distances.
  // The most there can be is 288 + 32 = 320, which just fits.
  std::array<std::uint8_t, 288 + 32> lengths{};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    const int symbol = lengthCodes_.Decode(bits);
    if (symbol < 0 || bits.overrun) return false;
    if (symbol < 16) {
      lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length, so it cannot come first.
      if (i == 0) return false;
      value = lengths[static_cast<std::size_t>(i - 1)];
      repeat = 3 + static_cast<int>(bits.Read(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(bits.Read(3));
    } else {
      repeat = 11 + static_cast<int>(bits.Read(7));
    }
    if (i + repeat > total) return false;
    for (; repeat > 0; --repeat) lengths[static_cast<std::size_t>(i++)] = value;
  }
  return literals_.Build(lengths.data(), literalCount) &&
         distances_.Build(lengths.data() + literalCount, distanceCount);
}

bool FinalBlockFinder::SkipSymbols(BitReader& bits) {
  for (;;) {
    const int symbol = literals_.Decode(bits);
    if (symbol < 0 || bits.overrun) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    // Skips the extra bits of a match length: 1 for symbol 265, 5 for 284. Symbol 285 has none.
    if (symbol >= 265 && symbol < 285) bits.Skip(static_cast<std::uint64_t>((symbol - 261) / 4));
    const int distance = distances_.Decode(bits);
    if (distance < 0 || distance > 29) return false;
    // Distance symbol 4 has 1 extra bit, 29 has 13.
    if (distance >= 4) bits.Skip(static_cast<std::uint64_t>(distance / 2 - 1));
  }
}

}  // namespace deflate_stream
