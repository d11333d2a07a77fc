#include "deflate/sample_deflater.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "deflate/deflate_format.h"

namespace sample_deflate {
namespace {

constexpr int kHashBits = 17;
constexpr std::uint32_t kWindow = 32768;
// Positions in the hash table are kept biased by more than the window, so that an empty entry (0) lies
// out of reach of every position.
constexpr std::uint32_t kBias = kWindow + 1;
constexpr std::size_t kLongestPiece = std::size_t{1} << 30;
constexpr std::size_t kShortestMatch = 4;
using deflate_format::kLengthCodes;
using deflate_format::kLongestMatch;
using deflate_format::kLongestStored;
using deflate_format::LengthCode;
// A block ends after this many symbols: enough that its codes' description costs a fraction of a percent,
// few enough that its codes follow the picture as it changes.
constexpr std::size_t kBlockSymbols = std::size_t{1} << 16;

constexpr int kLiteralCodes = 286;  // literals, end of block, lengths
constexpr int kDistanceCodes = 30;
constexpr int kEndOfBlock = 256;
constexpr int kLongestCode = 15;
constexpr int kLongestLengthCode = 7;

// A symbol: a literal byte; a sample's two bytes as literals, flagged by kSample, the first in the low
// byte; or a match flagged by its top bit, with its length and its distance less one.
constexpr std::uint32_t kMatch = 0x80000000u;
constexpr std::uint32_t kSample = 0x40000000u;
constexpr std::uint32_t MatchSymbol(std::size_t length, std::size_t distance) {
  return kMatch | static_cast<std::uint32_t>(length << 15) | static_cast<std::uint32_t>(distance - 1);
}
constexpr std::size_t MatchLength(std::uint32_t symbol) { return (symbol >> 15) & 0x1FF; }
constexpr std::uint32_t MatchDistance(std::uint32_t symbol) { return (symbol & 0x7FFF) + 1; }

// Deflate's distance code for `distance` (1 to 32768), its extra bits and their count.
struct DistanceCode {
  int symbol;
  int extraBits;
  std::uint32_t extra;
};
// The code of every distance less one below 256, then of every 128 more: each code above 15 spans a
// multiple of 128 distances, aligned to 128.
constexpr std::array<std::uint8_t, 512> MakeDistanceSymbols() {
  std::array<std::uint8_t, 512> symbols{};
  for (std::uint32_t d = 0; d < 32768; ++d) {
    std::uint8_t symbol = static_cast<std::uint8_t>(d);
    if (d >= 4) {
      const int log = std::bit_width(d) - 1;
      symbol = static_cast<std::uint8_t>(2 * log + static_cast<int>((d >> (log - 1)) & 1));
    }
    symbols[d < 256 ? d : 256 + (d >> 7)] = symbol;
  }
  return symbols;
}
constexpr std::array<std::uint8_t, 512> kDistanceSymbols = MakeDistanceSymbols();

inline DistanceCode DistanceCodeOf(std::uint32_t distance) {
  const std::uint32_t d = distance - 1;
  const int symbol = kDistanceSymbols[d < 256 ? d : 256 + (d >> 7)];
  const int extraBits = deflate_format::DistanceExtraBits(symbol);
  const std::uint32_t base = symbol < 4 ? static_cast<std::uint32_t>(symbol) : (2u | (symbol & 1u)) << extraBits;
  return {symbol, extraBits, d - base};
}

// Sorts `count` leaves (frequency << 16 | symbol, symbols rising as they were added) into rising order:
// by frequency, a byte at a time from the lowest, each pass stable, so that equal frequencies keep their
// symbols' order, as a sort of the whole keys would. A few hundred keys of small frequencies take two
// passes, several times quicker than a comparison sort.
void SortRising(std::uint64_t* leaves, int count) {
  std::uint64_t largest = 0;
  for (int i = 0; i < count; ++i) largest = std::max(largest, leaves[i]);
  std::array<std::uint64_t, kLiteralCodes> other;
  std::uint64_t* from = leaves;
  std::uint64_t* to = other.data();
  for (unsigned shift = 16; (largest >> shift) != 0; shift += 8) {
    std::array<int, 257> starts{};
    for (int i = 0; i < count; ++i) ++starts[((from[i] >> shift) & 0xFF) + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    for (int i = 0; i < count; ++i) to[starts[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != leaves) std::copy(from, from + count, leaves);
}

// Huffman code lengths for `count` symbols' frequencies, none longer than `limit`: the Huffman tree's
// depths, then, where a depth passed the limit, the lengths evened out again until they make a complete
// code (Kraft's sum exactly 1), the shortest going to the most frequent. At least two symbols get a code,
// as some decoders expect of every code.
void BuildLengths(const std::uint32_t* frequencies, int count, int limit, std::uint8_t* lengths) {
  // Only what is written is read: a block of a row of 2 KiB builds three codes, and clearing these tables
  // every time cost more than the rest of the work.
  std::array<std::uint64_t, kLiteralCodes> leaves;  // frequency << 16 | symbol, rising
  int used = 0;
  for (int s = 0; s < count; ++s)
    if (frequencies[s] > 0) leaves[used++] = std::uint64_t{frequencies[s]} << 16 | static_cast<std::uint64_t>(s);
  for (int s = 0; used < 2; ++s)
    if (frequencies[s] == 0) leaves[used++] = static_cast<std::uint64_t>(s);
  SortRising(leaves.data(), used);
  std::fill(lengths, lengths + count, std::uint8_t{0});

  // The tree by the two-queue method: leaves rising, and internal nodes made in rising order.
  std::array<std::uint64_t, kLiteralCodes> weights;
  std::array<int, 2 * kLiteralCodes> parent;  // leaves 0..used-1, internal nodes after
  int nextLeaf = 0, nextNode = 0, made = 0;
  auto takeLightest = [&]() {
    if (nextLeaf < used && (nextNode >= made || (leaves[nextLeaf] >> 16) <= weights[nextNode])) {
      const int node = nextLeaf++;
      return std::pair<int, std::uint64_t>{node, leaves[node] >> 16};
    }
    const int node = nextNode++;
    return std::pair<int, std::uint64_t>{used + node, weights[node]};
  };
  for (int i = 0; i < used - 1; ++i) {
    const auto a = takeLightest();
    const auto b = takeLightest();
    parent[a.first] = used + made;
    parent[b.first] = used + made;
    weights[made++] = a.second + b.second;
  }
  std::array<int, 2 * kLiteralCodes> depth;
  depth[used + made - 1] = 0;
  for (int node = used + made - 2; node >= 0; --node) depth[node] = depth[parent[node]] + 1;

  std::array<int, kLongestCode + 2> counts{};
  for (int leaf = 0; leaf < used; ++leaf) ++counts[std::min(depth[leaf], limit)];
  // Kraft's sum in units of 2^-limit: clipping the deepest leaves can only have raised it.
  const std::int64_t whole = std::int64_t{1} << limit;
  std::int64_t sum = 0;
  for (int l = 1; l <= limit; ++l) sum += std::int64_t{counts[l]} << (limit - l);
  while (sum > whole) {  // lengthen a code at the longest length below the limit
    int l = limit - 1;
    while (counts[l] == 0) --l;
    --counts[l];
    ++counts[l + 1];
    sum -= std::int64_t{1} << (limit - l - 1);
  }
  while (sum < whole) {  // shorten a code at the longest length in use
    int l = limit;
    while (counts[l] == 0) --l;
    --counts[l];
    ++counts[l - 1];
    sum += std::int64_t{1} << (limit - l);
  }
  // The least frequent leaves take the longest lengths.
  int leaf = 0;
  for (int l = limit; l >= 1; --l)
    for (int k = 0; k < counts[l]; ++k) lengths[leaves[leaf++] & 0xFFFF] = static_cast<std::uint8_t>(l);
}

constexpr std::array<std::uint8_t, 256> MakeReversedBytes() {
  std::array<std::uint8_t, 256> reversed{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) reversed[b] |= static_cast<std::uint8_t>(((b >> i) & 1u) << (7 - i));
  return reversed;
}
constexpr std::array<std::uint8_t, 256> kReversedBytes = MakeReversedBytes();

// The `length` low bits of `code` (at most 16) in reverse order.
std::uint32_t Reversed(std::uint32_t code, int length) {
  const std::uint32_t reversed16 = std::uint32_t{kReversedBytes[code & 0xFF]} << 8 | kReversedBytes[(code >> 8) & 0xFF];
  return reversed16 >> (16 - length);
}

// Canonical codes for the lengths, bit-reversed as deflate's bits go out least significant first.
void BuildCodes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
  std::array<int, kLongestCode + 1> perLength{};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  std::array<std::uint32_t, kLongestCode + 2> next{};
  std::uint32_t code = 0;
  for (int l = 1; l <= kLongestCode; ++l) {
    code = (code + static_cast<std::uint32_t>(perLength[l - 1])) << 1;
    next[l] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int l = lengths[s];
    if (l == 0) {
      codes[s] = 0;
      continue;
    }
    const std::uint32_t c = next[l]++;
    codes[s] = static_cast<std::uint16_t>(Reversed(c, l));
  }
}

// The fixed codes' lengths, for all 288 literal/length symbols: the two that are never sent still take
// their place among the 8-bit codes, and the 9-bit codes come after them.
constexpr int kFixedLiteralCodes = 288;
constexpr std::array<std::uint8_t, kFixedLiteralCodes> MakeFixedLengths() {
  std::array<std::uint8_t, kFixedLiteralCodes> lengths{};
  for (int s = 0; s < kFixedLiteralCodes; ++s)
    lengths[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(deflate_format::FixedLiteralLength(s));
  return lengths;
}
constexpr std::array<std::uint8_t, kFixedLiteralCodes> kFixedLengths = MakeFixedLengths();
using deflate_format::kFixedDistanceLength;

// Deflate's bits, least significant first, written through a pointer into room made beforehand (8 bytes
// more than the bits need). At most 56 bits may be put between flushes.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : next_(out) {}
  void Put(std::uint64_t bits, unsigned count) {
    buffer_ |= bits << held_;
    held_ += count;
  }
  void Flush() {
    std::memcpy(next_, &buffer_, 8);
    next_ += held_ >> 3;
    buffer_ >>= held_ & ~7u;
    held_ &= 7;
  }
  void AlignToByte() {
    held_ = (held_ + 7) & ~7u;
    Flush();
  }
  // Whole bytes, at a byte boundary.
  void Bytes(const std::uint8_t* data, std::size_t size) {
    std::memcpy(next_, data, size);
    next_ += size;
  }
  std::uint8_t* next() const { return next_; }

 private:
  std::uint8_t* next_;
  std::uint64_t buffer_ = 0;
  unsigned held_ = 0;
};

// The code lengths of a dynamic block's two codes, run-length coded as deflate describes them: each item
// a code-length symbol (0 to 15 a length, 16 a repeat of the last, 17 and 18 runs of zeros) and its extra
// bits.
struct LengthsDescription {
  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> symbols{};
  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> extras{};
  int count = 0;
  std::array<std::uint32_t, 19> frequencies{};

  void Add(int symbol, int extra) {
    symbols[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(symbol);
    extras[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(extra);
    ++count;
    ++frequencies[static_cast<std::size_t>(symbol)];
  }

  explicit LengthsDescription(const std::uint8_t* lengths, int total) {
    for (int i = 0; i < total;) {
      const std::uint8_t value = lengths[i];
      int run = 1;
      while (i + run < total && lengths[i + run] == value) ++run;
      i += run;
      if (value == 0) {
        for (; run >= 11; run -= std::min(run, 138)) Add(18, std::min(run, 138) - 11);
        if (run >= 3) {
          Add(17, run - 3);
          run = 0;
        }
      } else {
        Add(value, 0);
        --run;
        for (; run >= 3; run -= std::min(run, 6)) Add(16, std::min(run, 6) - 3);
      }
      for (; run > 0; --run) Add(value, 0);
    }
  }
};

using deflate_format::kCodeLengthOrder;
constexpr unsigned ExtraBitsOfLengthSymbol(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

std::size_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t most) {
  std::size_t n = 0;
  for (; n + 8 <= most; n += 8) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(std::countr_zero(x ^ y) >> 3);  // little-endian
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

std::uint32_t HashAt(const std::uint8_t* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return (word * 0x9E3779B1u) >> (32 - kHashBits);
}

struct Match {
  std::size_t length = 0;  // 0 for none
  std::uint32_t distance = 0;
};

// The symbols of one block and the bytes they stand for.
struct Block {
  const std::uint8_t* data = nullptr;
  std::size_t start = 0, end = 0;
  std::size_t count = 0;
  std::array<std::uint32_t, kLiteralCodes> literalFrequencies{};
  std::array<std::uint32_t, kDistanceCodes> distanceFrequencies{};
  std::uint64_t extraBits = 0;
};

void PutSymbols(const Block& block, const std::uint32_t* symbols, const std::uint16_t* literalCodes,
                const std::uint8_t* literalLengths, const std::uint16_t* distanceCodes,
                const std::uint8_t* distanceLengths, BitWriter& writer) {
  // Each literal's code and length in one word: a sample's two bytes cost two loads, not four.
  std::array<std::uint32_t, 256> literals{};
  for (std::size_t b = 0; b < 256; ++b) literals[b] = literalCodes[b] | std::uint32_t{literalLengths[b]} << 16;
  // A copy the compiler can keep in registers: the writer's own fields could be where its bytes go.
  BitWriter bits = writer;
  // A match's length code and extra bits in one word, their count in the top byte; entries 0 to 2 (no
  // match has those lengths) count nothing, as a literal symbol's length field reads 0 or 1.
  std::array<std::uint32_t, 512> lengths{};
  for (std::size_t l = 3; l <= kLongestMatch; ++l) {
    const LengthCode& code = kLengthCodes[l];
    const unsigned n = literalLengths[code.symbol];
    lengths[l] = (literalCodes[code.symbol] | std::uint32_t{code.extra} << n) | (n + code.extraBits) << 24;
  }
  std::array<std::uint32_t, kDistanceCodes> distances{};
  for (std::size_t d = 0; d < kDistanceCodes; ++d)
    distances[d] = distanceCodes[d] | std::uint32_t{distanceLengths[d]} << 16;
  const std::size_t count = block.count;
  for (std::size_t i = 0; i < count; ++i) {
    // Without branches: whether a symbol is a match or literals cannot be foreseen, and a wrong guess
    // costs more than working out both.
    const std::uint32_t symbol = symbols[i];
    const std::uint64_t match = 0 - std::uint64_t{symbol >> 31};
    const std::uint32_t first = literals[symbol & 0xFF];
    const std::uint32_t second = literals[(symbol >> 8) & 0xFF] & (0 - ((symbol >> 30) & 1));
    const std::uint64_t literalBits = (first & 0xFFFF) | std::uint64_t{second & 0xFFFF} << (first >> 16);
    const std::uint64_t literalCount = (first >> 16) + (second >> 16);
    const std::uint32_t length = lengths[MatchLength(symbol)];
    const DistanceCode distance = DistanceCodeOf(MatchDistance(symbol));
    const std::uint32_t distanceEntry = distances[static_cast<std::size_t>(distance.symbol)];
    const std::uint64_t distanceBits =
        (distanceEntry & 0xFFFF) | std::uint64_t{distance.extra} << (distanceEntry >> 16);
    const std::uint64_t distanceCount = (distanceEntry >> 16) + static_cast<unsigned>(distance.extraBits);
    bits.Put((literalBits & ~match) | (std::uint64_t{length & 0xFFFFFF} & match),
             static_cast<unsigned>((literalCount & ~match) | (std::uint64_t{length >> 24} & match)));
    bits.Put(distanceBits & match, static_cast<unsigned>(distanceCount & match));
    bits.Flush();
  }
  bits.Put(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
  bits.Flush();
  writer = bits;
}

// Writes the block with whichever of its own codes, the fixed codes or stored bytes takes fewest bits, and
// returns that count; or, with no writer, only returns it.
std::uint64_t Emit(const Block& block, const std::uint32_t* symbols, bool final, BitWriter* writer) {
  auto literalFrequencies = block.literalFrequencies;
  literalFrequencies[kEndOfBlock] = 1;
  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
  std::uint8_t* const literalLengths = lengths.data();
  BuildLengths(literalFrequencies.data(), kLiteralCodes, kLongestCode, literalLengths);
  int literalCount = kLiteralCodes;
  while (literalCount > 257 && literalLengths[literalCount - 1] == 0) --literalCount;
  std::uint8_t* const distanceLengths = lengths.data() + literalCount;
  BuildLengths(block.distanceFrequencies.data(), kDistanceCodes, kLongestCode, distanceLengths);
  int distanceCount = kDistanceCodes;
  while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0) --distanceCount;

  const LengthsDescription description(lengths.data(), literalCount + distanceCount);
  std::array<std::uint8_t, 19> lengthLengths{};
  BuildLengths(description.frequencies.data(), 19, kLongestLengthCode, lengthLengths.data());
  int lengthCount = 19;
  while (lengthCount > 4 && lengthLengths[static_cast<std::size_t>(kCodeLengthOrder[lengthCount - 1])] == 0)
    --lengthCount;

  std::uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(lengthCount) + block.extraBits;
  for (int s = 0; s < 19; ++s)
    dynamicBits += std::uint64_t{description.frequencies[static_cast<std::size_t>(s)]} *
                   (lengthLengths[static_cast<std::size_t>(s)] + ExtraBitsOfLengthSymbol(s));
  std::uint64_t fixedBits = 3 + block.extraBits;
  for (int s = 0; s < kLiteralCodes; ++s) {
    const std::uint64_t frequency = literalFrequencies[static_cast<std::size_t>(s)];
    dynamicBits += frequency * literalLengths[s];
    fixedBits += frequency * kFixedLengths[static_cast<std::size_t>(s)];
  }
  for (int s = 0; s < kDistanceCodes; ++s) {
    const std::uint64_t frequency = block.distanceFrequencies[static_cast<std::size_t>(s)];
    dynamicBits += frequency * distanceLengths[s];
    fixedBits += frequency * kFixedDistanceLength;
  }
  const std::size_t size = block.end - block.start;
  const std::size_t storedBlocks = std::max<std::size_t>(1, (size + kLongestStored - 1) / kLongestStored);
  const std::uint64_t storedBits = 8 * (size + 5 * storedBlocks);
  const std::uint64_t fewest = std::min({storedBits, dynamicBits, fixedBits});
  if (!writer) return fewest;
  BitWriter& bits = *writer;

  if (storedBits <= std::min(dynamicBits, fixedBits)) {
    for (std::size_t at = block.start, left = size, k = 0; k < storedBlocks; ++k) {
      const std::size_t n = std::min(left, kLongestStored);
      bits.Put(final && k + 1 == storedBlocks ? 1 : 0, 3);
      bits.AlignToByte();
      const std::uint8_t header[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                      static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
      bits.Bytes(header, 4);
      bits.Bytes(block.data + at, n);
      at += n;
      left -= n;
    }
    return fewest;
  }
  std::array<std::uint16_t, kLiteralCodes> literalCodes{};
  std::array<std::uint16_t, kDistanceCodes> distanceCodes{};
  if (fixedBits < dynamicBits) {
    static const auto kFixedCodes = [] {
      std::array<std::uint16_t, kFixedLiteralCodes> codes{};
      BuildCodes(kFixedLengths.data(), kFixedLiteralCodes, codes.data());
      return codes;
    }();
    std::array<std::uint8_t, kDistanceCodes> fixedDistanceLengths{};
    fixedDistanceLengths.fill(kFixedDistanceLength);
    BuildCodes(fixedDistanceLengths.data(), kDistanceCodes, distanceCodes.data());
    bits.Put(final ? 1 : 0, 1);
    bits.Put(1, 2);
    PutSymbols(block, symbols, kFixedCodes.data(), kFixedLengths.data(), distanceCodes.data(),
               fixedDistanceLengths.data(), bits);
    return fewest;
  }
  std::array<std::uint16_t, 19> lengthCodes{};
  BuildCodes(lengthLengths.data(), 19, lengthCodes.data());
  bits.Put(final ? 1 : 0, 1);
  bits.Put(2, 2);
  bits.Put(static_cast<std::uint64_t>(literalCount - 257), 5);
  bits.Put(static_cast<std::uint64_t>(distanceCount - 1), 5);
  bits.Put(static_cast<std::uint64_t>(lengthCount - 4), 4);
  bits.Flush();
  for (int i = 0; i < lengthCount; ++i) {
    bits.Put(lengthLengths[static_cast<std::size_t>(kCodeLengthOrder[i])], 3);
    bits.Flush();
  }
  for (int i = 0; i < description.count; ++i) {
    const int s = description.symbols[static_cast<std::size_t>(i)];
    bits.Put(lengthCodes[static_cast<std::size_t>(s)], lengthLengths[static_cast<std::size_t>(s)]);
    bits.Put(description.extras[static_cast<std::size_t>(i)], ExtraBitsOfLengthSymbol(s));
    bits.Flush();
  }
  BuildCodes(literalLengths, literalCount, literalCodes.data());
  BuildCodes(distanceLengths, distanceCount, distanceCodes.data());
  PutSymbols(block, symbols, literalCodes.data(), literalLengths, distanceCodes.data(), distanceLengths, bits);
  return fewest;
}

}  // namespace

void SampleDeflater::Compress(const std::uint8_t* data, std::size_t size, std::size_t rowBytes, std::size_t leadBytes,
                              bool last, std::vector<std::uint8_t>& out) {
  Deflate(data, size, rowBytes, leadBytes, last, &out);
}

std::size_t SampleDeflater::CompressedSize(const std::uint8_t* data, std::size_t size, std::size_t rowBytes,
                                           std::size_t leadBytes) {
  return static_cast<std::size_t>((Deflate(data, size, rowBytes, leadBytes, true, nullptr) + 7) / 8);
}

std::uint64_t SampleDeflater::Deflate(const std::uint8_t* data, std::size_t size, std::size_t rowBytes,
                                      std::size_t leadBytes, bool last, std::vector<std::uint8_t>* out) {
  if (size > kLongestPiece) throw std::length_error("A piece of samples to deflate is longer than 1 GiB.");
  if (heads_.empty()) {  // the tables come with the first piece, so a writer that never needs them has none
    heads_.assign(std::size_t{1} << kHashBits, 0u);
    symbols_.resize(kBlockSymbols);
  }
  if (rowBytes == 0 || rowBytes > size) rowBytes = std::max<std::size_t>(size, 1);
  leadBytes = std::min(leadBytes, rowBytes);
  // Room for every block stored, with its headers, the sync block and the writer's slack.
  const std::size_t blocks = size / (kBlockSymbols / 2) + 1;
  const std::size_t room = size + 5 * (size / kLongestStored + blocks) + blocks + 32;
  const std::size_t before = out ? out->size() : 0;
  if (out) out->resize(before + room);
  BitWriter bits(out ? out->data() + before : nullptr);
  BitWriter* const writer = out ? &bits : nullptr;
  std::uint64_t written = 0;  // bits of blocks
  // Positions are kept in the table offset by a base that every piece moves past the last piece's reach,
  // so the table need not be cleared for each piece; only when the offsets would wrap around.
  if (base_ > std::numeric_limits<std::uint32_t>::max() - size - 2 * kBias) {
    std::fill(heads_.begin(), heads_.end(), 0u);
    base_ = 0;
  }
  const std::uint32_t base = base_;
  base_ += static_cast<std::uint32_t>(size) + kBias;

  Block block;
  block.data = data;
  auto literal = [&](std::uint8_t byte) {
    symbols_[block.count++] = byte;
    ++block.literalFrequencies[byte];
  };
  auto sampleLiterals = [&](const std::uint8_t* sample) {
    symbols_[block.count++] = kSample | sample[0] | std::uint32_t{sample[1]} << 8;
    ++block.literalFrequencies[sample[0]];
    ++block.literalFrequencies[sample[1]];
  };
  // The match the hash table offers at `at`, a sample's start, taken as far as it goes within the row and
  // ended where a sample starts; `at` goes into the table in its place.
  auto biased = [base](std::size_t position) { return base + static_cast<std::uint32_t>(position) + kBias; };
  auto matchAt = [&](std::size_t at, std::size_t rowEnd) {
    std::uint32_t& head = heads_[HashAt(data + at)];
    const std::uint32_t distance = biased(at) - head;
    head = biased(at);
    Match match;
    if (distance > kWindow || std::memcmp(data + at - distance, data + at, kShortestMatch) != 0) return match;
    const std::size_t most = std::min(kLongestMatch, rowEnd - at);
    const std::uint8_t* const earlier = data + at - distance;
    const std::size_t length = kShortestMatch + CommonPrefix(earlier + kShortestMatch, data + at + kShortestMatch,
                                                             most - kShortestMatch);
    match.length = length & ~std::size_t{1};
    match.distance = distance;
    return match;
  };
  std::size_t p = 0;
  auto endBlockIfFull = [&]() {
    if (block.count + 2 <= kBlockSymbols) return;  // room for a sample's literals and a match
    block.end = p;
    written += Emit(block, symbols_.data(), false, writer);
    block = Block{};
    block.data = data;
    block.start = p;
  };
  for (std::size_t rowStart = 0; rowStart < size; rowStart += rowBytes) {
    const std::size_t rowEnd = std::min(size, rowStart + rowBytes);
    for (; p < std::min(rowEnd, rowStart + leadBytes); ++p) {
      literal(data[p]);
      endBlockIfFull();
    }
    while (p + kShortestMatch <= rowEnd) {
      Match match = matchAt(p, rowEnd);
      if (match.length == 0) {
        sampleLiterals(data + p);
        p += 2;
        endBlockIfFull();
        continue;
      }
      // One step of lazy matching: a longer match at the next sample is worth that sample as literals.
      if (p + 2 + kShortestMatch <= rowEnd) {
        const Match next = matchAt(p + 2, rowEnd);
        if (next.length > match.length) {
          sampleLiterals(data + p);
          p += 2;
          match = next;
        }
      }
      symbols_[block.count++] = MatchSymbol(match.length, match.distance);
      const LengthCode& lengthCode = kLengthCodes[match.length];
      const DistanceCode distanceCode = DistanceCodeOf(match.distance);
      ++block.literalFrequencies[lengthCode.symbol];
      ++block.distanceFrequencies[static_cast<std::size_t>(distanceCode.symbol)];
      block.extraBits += lengthCode.extraBits + static_cast<unsigned>(distanceCode.extraBits);
      // The samples the match covers go into the table too: in a wave's rows, what repeats once repeats
      // again, and matches found there cost no search. Within the match the bytes repeat every `distance`,
      // so the samples' words repeat every `period` bytes, and a word's slot keeps only its last place:
      // the places before the last period are left out, which in a run (flat water, at distance 2) is all
      // but one, with the same table after.
      const std::size_t period = match.distance % 2 == 0 ? match.distance : 2 * std::size_t{match.distance};
      const std::size_t lastCovered = p + match.length - kShortestMatch;  // match.length is even
      const std::size_t firstCovered = lastCovered >= p + 2 + period ? lastCovered - period + 2 : p + 2;
      for (std::size_t q = firstCovered; q <= lastCovered; q += 2) heads_[HashAt(data + q)] = biased(q);
      p += match.length;
      endBlockIfFull();
    }
    for (; p < rowEnd; ++p) {
      literal(data[p]);
      endBlockIfFull();
    }
  }
  block.end = p;
  if (block.count > 0 || last) written += Emit(block, symbols_.data(), last, writer);
  if (!out) return written;
  if (!last) {
    bits.Put(0, 3);  // an empty stored block, not final
    bits.AlignToByte();
    static constexpr std::uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    bits.Bytes(kEmptyStored, 4);
  } else {
    bits.AlignToByte();
  }
  out->resize(static_cast<std::size_t>(bits.next() - out->data()));
  return written;
}

}  // namespace sample_deflate
