/*
 * Walks a deflate stream block by block, without producing its bytes, to find the bit where the
 * final block starts and the bit just past its end. Find reads each header and jumps over stored
 * data; for the other types, FixedCodes or DynamicCodes passes code lengths to BuildCodes before
 * SkipSymbols runs to the end-of-block symbol. SkipSymbols works from the SkipTable entries and
 * leaves what they cannot settle to SkipOneSymbol, which decodes with HuffmanTable. One BitReader
 * carries the position through all of these.
 */
#include "deflate/deflate_stream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "deflate/deflate_format.h"

namespace deflate_stream {

// Numbers the codes by length, then by symbol. Those of up to kTableBits bits go into entries_ for
// a one-step lookup; longer ones are found through perLength_ and sorted_.
bool HuffmanTable::Build(const std::uint8_t* lengths, int count) {
  std::fill(std::begin(perLength_), std::end(perLength_), 0);
  for (int i = 0; i < count; ++i) ++perLength_[lengths[i]];
  perLength_[0] = 0;
  // The codes still free at each length. Three 1-bit codes give 2 * 1 - 3 = -1 and are refused; a
  // single one leaves 1, and such an incomplete code is accepted.
  int left = 1;
  for (int length = 1; length <= 15; ++length) {
    left = 2 * left - perLength_[length];
    if (left < 0) return false;
  }
  int offset[16] = {};
  for (int length = 1; length < 15; ++length) offset[length + 1] = offset[length] + perLength_[length];
  for (int symbol = 0; symbol < count; ++symbol)
    if (lengths[symbol] != 0) sorted_[static_cast<std::size_t>(offset[lengths[symbol]]++)] = static_cast<std::uint16_t>(symbol);

  std::fill(entries_.begin(), entries_.end(), Entry{0, 0});
  int code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= kTableBits; ++length) {
    for (int k = 0; k < perLength_[length]; ++k, ++code, ++index) {
      // The reader supplies a code's first bit lowest, so the index is the code reversed. Code 110
      // becomes 011 = 3 and fills 3, 11, 19 and so on, whatever bits follow it.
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
  // Reached for a code too long for entries_, or for none. `first` is the lowest code of this
  // length and `index` its place in sorted_. With codes 0, 10 and 11, the bits 1, 1 fail at length
  // 1, then give 3 - 2 = 1 at length 2, so sorted_[1 + 1].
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

using deflate_format::DistanceExtraBits;
using deflate_format::LengthExtraBits;

// Stores how far to skip, not which symbol was read: bits covers the code and its extra bits.
// Length symbol 269 with a 7-bit code has 2 extra bits, so its entry says 9.
bool SkipTable::Build(const std::uint8_t* lengths, int count, bool literals) {
  int perLength[16] = {};
  for (int i = 0; i < count; ++i) ++perLength[lengths[i]];
  perLength[0] = 0;
  for (int length = 1, left = 1; length <= 15; ++length) {
    left = 2 * left - perLength[length];
    if (left < 0) return false;
  }
  entries_.fill(Entry{0, kSlow});
  int next[16] = {};
  for (int length = 1, code = 0; length <= 15; ++length) {
    code = (code + perLength[length - 1]) << 1;
    next[length] = code;
  }
  for (int symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    const int code = next[length]++;
    if (length > kBits) continue;
    Entry entry{static_cast<std::uint8_t>(length), kLiteral};
    if (literals) {
      // Symbols 286 and 287 have fixed codes but stand for no length; kSlow passes them to
      // SkipOneSymbol, which refuses them.
      if (symbol == 256) entry.kind = kEndOfBlock;
      else if (symbol > 285) entry.kind = kSlow;
      else if (symbol > 256) {
        entry.kind = kLength;
        entry.bits = static_cast<std::uint8_t>(length + LengthExtraBits(symbol));
      }
    } else if (symbol > 29) {
      entry.kind = kSlow;
    } else {
      entry.bits = static_cast<std::uint8_t>(length + DistanceExtraBits(symbol));
    }
    int reversed = 0;
    for (int i = 0, c = code; i < length; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
    for (int fill = reversed; fill < (1 << kBits); fill += 1 << length) entries_[static_cast<std::size_t>(fill)] = entry;
  }
  return true;
}

bool FinalBlockFinder::Find(const std::uint8_t* data, std::size_t size, std::uint64_t& finalBit, std::uint64_t& endBit) {
  BitReader bits(data, size);
  for (;;) {
    const std::uint64_t header = bits.position();
    const bool final = bits.Read(1) != 0;
    const std::uint32_t type = bits.Read(2);
    if (type == 0) {
      bits.AlignToByte();
      const std::uint32_t length = bits.Read(16);
      if ((bits.Read(16) ^ length) != 0xFFFFu) return false;
      bits.Skip(std::uint64_t{length} * 8);
    } else if (type == 1 || type == 2) {
      if (!(type == 1 ? FixedCodes() : DynamicCodes(bits)) || !SkipSymbols(bits)) return false;
    } else {
      return false;
    }
    // Checked before a block may count as final, so both outputs stay unwritten on every false
    // return.
    if (bits.overrun) return false;
    if (final) {
      finalBit = header;
      endBit = bits.position();
      return true;
    }
  }
}

// Symbols 286 and 287 are included although no valid block uses them: leaving them out would shift
// the 9-bit codes.
bool FinalBlockFinder::FixedCodes() {
  std::array<std::uint8_t, 288 + 32> lengths{};
  for (int s = 0; s < 288; ++s)
    lengths[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(deflate_format::FixedLiteralLength(s));
  std::fill(lengths.begin() + 288, lengths.end(), std::uint8_t{deflate_format::kFixedDistanceLength});
  return BuildCodes(lengths.data(), 288, 32);
}

// The skipping tables now; the codes for the careful way only once a symbol needs it, which in most blocks
// none does.
bool FinalBlockFinder::BuildCodes(const std::uint8_t* lengths, int literalCount, int distanceCount) {
  if (!literalSkips_.Build(lengths, literalCount, true) || !distanceSkips_.Build(lengths + literalCount, distanceCount, false))
    return false;
  // Copied because the caller's array is gone by the time SkipOneSymbol may need it. Clearing
  // carefulCodes_ keeps the previous block's codes from being used.
  std::copy(lengths, lengths + literalCount + distanceCount, codeLengths_.begin());
  literalCount_ = literalCount;
  distanceCount_ = distanceCount;
  carefulCodes_ = false;
  return true;
}

bool FinalBlockFinder::DynamicCodes(BitReader& bits) {
  // The largest counts are 31 + 257 = 288 and 31 + 1 = 32, just what the lengths array holds.
  const int literalCount = static_cast<int>(bits.Read(5)) + 257;
  const int distanceCount = static_cast<int>(bits.Read(5)) + 1;
  const int lengthCodeCount = static_cast<int>(bits.Read(4)) + 4;
  std::array<std::uint8_t, 19> lengthCodeLengths{};
  for (int i = 0; i < lengthCodeCount; ++i)
    lengthCodeLengths[static_cast<std::size_t>(deflate_format::kCodeLengthOrder[i])] =
        static_cast<std::uint8_t>(bits.Read(3));
  if (!lengthCodes_.Build(lengthCodeLengths.data(), 19)) return false;
  std::array<std::uint8_t, 288 + 32> lengths{};
  const int total = literalCount + distanceCount;
  // Literal and distance lengths form one run, so a repeat may cross from the first into the
  // second, but not pass the total.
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
  return BuildCodes(lengths.data(), literalCount, distanceCount);
}

// Most of a stream is symbols, and nearly all of them short codes: they are skipped with the tables, from
// a 64-bit buffer topped up a whole byte at a time to at least 56 bits, while 8 bytes remain to top it up
// from. A symbol with its extra bits and distance takes at most 40 bits (two 11-bit codes, 5 and 13 extra
// bits), so each top-up serves one symbol and, while 40 bits remain, a second. Long codes, codes that are
// none, and the stream's last bytes go the careful way, one symbol at a time.
bool FinalBlockFinder::SkipSymbols(BitReader& bits) {
  const std::uint8_t* const data = bits.data();
  const std::uint8_t* const end = data + bits.size();
  for (;;) {
    const std::uint8_t* next = data + (bits.position() >> 3);
    std::uint64_t buffer = 0;
    unsigned held = 0;  // bits of `buffer` not yet skipped, from its lowest
    unsigned skip = static_cast<unsigned>(bits.position() & 7);
    while (next + 8 <= end) {
      std::uint64_t word = 0;
      std::memcpy(&word, next, 8);  // little-endian machines only, as the renderer is
      buffer |= word << held;
      next += (63 - held) >> 3;
      // Counts just the whole bytes that fit. With 20 bits held, next moves (63 - 20) >> 3 = 5
      // bytes and held becomes 60, which is also 20 | 56. Bits of the next byte already in the
      // buffer are ORed in again with the same values.
      held |= 56;
      buffer >>= skip;
      held -= skip;
      skip = 0;
      for (;;) {
        const SkipTable::Entry entry = literalSkips_[buffer];
        unsigned taken = entry.bits;
        if (entry.kind == SkipTable::kLength) {
          const SkipTable::Entry distance = distanceSkips_[buffer >> entry.bits];
          // Nothing has been taken from the buffer yet, so the careful way rereads the length code
          // too.
          if (distance.kind == SkipTable::kSlow) break;
          taken += distance.bits;
        } else if (entry.kind == SkipTable::kEndOfBlock) {
          // Bits loaded, less those still held, plus this symbol: with next 7 bytes in, 20 held
          // and 7 taken, 56 - 20 + 7 = 43.
          bits.Seek(8 * static_cast<std::uint64_t>(next - data) - held + taken);
          return true;
        } else if (entry.kind == SkipTable::kSlow) {
          break;
        }
        buffer >>= taken;
        held -= taken;
        if (held < 40) break;
      }
      // A slow symbol leaves at least 40 bits: the first top-up gives 56 less at most 7, and the
      // inner loop goes round again only with 40 or more. Fewer means a top-up is due.
      if (held >= 40) break;  // left the loop above for a symbol to be read the careful way
    }
    // Gives back the bits loaded but not used. `skip` is nonzero here only if no top-up ran, when
    // it restores the position within the first byte.
    bits.Seek(8 * static_cast<std::uint64_t>(next - data) - held + skip);
    bool endOfBlock = false;
    if (!SkipOneSymbol(bits, endOfBlock)) return false;
    if (endOfBlock) return true;
  }
}

bool FinalBlockFinder::SkipOneSymbol(BitReader& bits, bool& endOfBlock) {
  if (!carefulCodes_) {
    // The lengths passed the skipping tables' check, so these cannot fail.
    literals_.Build(codeLengths_.data(), literalCount_);
    distances_.Build(codeLengths_.data() + literalCount_, distanceCount_);
    carefulCodes_ = true;
  }
  const int symbol = literals_.Decode(bits);
  if (symbol < 0 || bits.overrun) return false;
  if (symbol < 256) return true;
  if (symbol == 256) {
    endOfBlock = true;
    return true;
  }
  if (symbol > 285) return false;
  // The length's extra bits come before the distance code, so they must be skipped first.
  bits.Skip(static_cast<std::uint64_t>(LengthExtraBits(symbol)));
  const int distance = distances_.Decode(bits);
  if (distance < 0 || distance > 29) return false;
  bits.Skip(static_cast<std::uint64_t>(DistanceExtraBits(distance)));
  return !bits.overrun;
}

}  // namespace deflate_stream
