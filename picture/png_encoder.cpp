#include "picture/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QIODevice>

#include "picture/device_write.h"
#include "picture/picture_file_error.h"
#include "picture/png_stream.h"

namespace {

using png_stream::Bytes;
using png_stream::Fail;
using png_stream::PutBigEndian;
using png_stream::WriteChunk;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFFu;
// libdeflate's level. On the window's start-up picture at 8192 x 8192 (ripplesmith-png-bench) levels 4
// and 5 were hardly faster than 6 but 16 % and 11 % larger; level 6 writes files about a fifth smaller
// than libpng's defaults.
constexpr int kLevel = 6;
// The trials only rank the two filterings.
constexpr int kTrialLevel = 3;
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// Rows a block tries its filters on: the first rows up to this many bytes.
constexpr std::size_t kTrialBytes = std::size_t{32} << 10;

std::uint32_t GetBigEndian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// The CRC of a chunk's type and data.
std::uint32_t ChunkCrc(const std::uint8_t* type, const std::uint8_t* data, std::size_t size) {
  // (libdeflate_crc32 given no buffer returns the starting value, whatever `crc` is.)
  const std::uint32_t crc = libdeflate_crc32(0, type, 4);
  return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

}  // namespace

namespace png_stream {

void Fail(const std::string& why) { throw PictureFileError("The PNG encoder failed: " + why); }

void PutBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
}

void WriteChunk(QIODevice& device, const char (&type)[5], const std::uint8_t* data, std::size_t size,
                const std::uint8_t* prefix, std::size_t prefixSize) {
  if (size > kLargestChunk - prefixSize)
    Fail("a chunk of " + std::to_string(prefixSize + size) + " bytes is larger than a PNG chunk can be");
  Bytes head;
  PutBigEndian(head, static_cast<std::uint32_t>(prefixSize + size));
  head.insert(head.end(), type, type + 4);
  std::uint32_t crc = ChunkCrc(head.data() + 4, prefix, prefixSize);
  if (size > 0) crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, data, size));
  WriteAll(device, head.data(), static_cast<qint64>(head.size()));
  if (prefixSize > 0) WriteAll(device, prefix, static_cast<qint64>(prefixSize));
  if (size > 0) WriteAll(device, data, static_cast<qint64>(size));
  Bytes tail;
  PutBigEndian(tail, crc);
  WriteAll(device, tail.data(), static_cast<qint64>(tail.size()));
}

}  // namespace png_stream

namespace {

// ---- filters ------------------------------------------------------------------------------------------
// Each takes the raw row `cur`, the raw row above `prev` (zeros above the first row) and writes the
// filtered bytes, without the filter-type byte. `bpp` is the bytes a pixel, the distance to the left
// neighbour.

template <int bpp>
void FilterSub(const std::uint8_t* cur, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = cur[i];
  for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
}

inline void FilterUp(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
}

template <int bpp>
void FilterAverage(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
  for (std::size_t i = bpp; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(cur[i] - ((unsigned{cur[i - bpp]} + unsigned{prev[i]}) >> 1));
}

template <int bpp>
void FilterPaeth(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  // With a = c = 0 at the left edge the predictor is the byte above.
  for (std::size_t i = 0; i < std::min<std::size_t>(bpp, n); ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    out[i] = static_cast<std::uint8_t>(cur[i] - predictor);
  }
}

// The heuristic's measure of a filtered row: the sum of its bytes read as signed numbers, made positive.
std::uint64_t AbsoluteSum(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int value = bytes[i];
    sum += static_cast<std::uint64_t>(value < 128 ? value : 256 - value);
  }
  return sum;
}

// Writes the filter-type byte and the filtered row whose absolute sum is least; `scratch` holds 4 rows.
template <int bpp>
void FilterAdaptive(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                    std::uint8_t* scratch) {
  std::uint8_t* candidates[5] = {nullptr, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
  FilterSub<bpp>(cur, n, candidates[1]);
  FilterUp(cur, prev, n, candidates[2]);
  FilterAverage<bpp>(cur, prev, n, candidates[3]);
  FilterPaeth<bpp>(cur, prev, n, candidates[4]);
  int best = 0;
  std::uint64_t bestSum = AbsoluteSum(cur, n);
  for (int type = 1; type < 5; ++type) {
    const std::uint64_t sum = AbsoluteSum(candidates[type], n);
    if (sum < bestSum) {
      bestSum = sum;
      best = type;
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, best == 0 ? cur : candidates[best], n);
}

using AdaptiveFilter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*);

AdaptiveFilter AdaptiveFor(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return &FilterAdaptive<1>;
    case 2: return &FilterAdaptive<2>;
    default: return &FilterAdaptive<3>;
  }
}

// ---- deflate ------------------------------------------------------------------------------------------

// libdeflate compresses a whole buffer, better and several times faster than zlib at the same size, but
// always as a finished stream: its last deflate block carries the "final" bit. To join blocks into one
// stream, that bit is found by walking the block headers and Huffman symbols (no output is made, so this
// costs a small part of the compression), cleared, and the stream ended with an empty stored block, which
// brings it to a byte boundary as a sync flush does.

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
  bool Build(const std::uint8_t* lengths, int count) {
    std::fill(std::begin(perLength_), std::end(perLength_), 0);
    for (int i = 0; i < count; ++i) ++perLength_[lengths[i]];
    perLength_[0] = 0;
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
        int reversed = 0;
        for (int i = 0, c = code; i < length; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
        for (int fill = reversed; fill < (1 << kTableBits); fill += 1 << length)
          entries_[static_cast<std::size_t>(fill)] = Entry{sorted_[index], static_cast<std::uint8_t>(length)};
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for bits that are no code.
  int Decode(BitReader& bits) const {
    const std::uint32_t peek = bits.Peek(15);
    const Entry entry = entries_[peek & ((1u << kTableBits) - 1)];
    if (entry.length != 0) {
      bits.Skip(entry.length);
      return entry.symbol;
    }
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

// Finds, in a complete raw deflate stream, where its final block's header bit is and where the stream's
// last bit ends. False when the stream is not one deflate would read.
class FinalBlockFinder {
 public:
  bool Find(const std::uint8_t* data, std::size_t size, std::uint64_t& finalBit, std::uint64_t& endBit) {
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
      if (bits.overrun) return false;
      if (final) {
        finalBit = header;
        endBit = bits.position();
        return true;
      }
    }
  }

 private:
  bool FixedCodes() {
    std::array<std::uint8_t, 288 + 32> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
    std::fill(lengths.begin() + 288, lengths.end(), 5);
    return literals_.Build(lengths.data(), 288) && distances_.Build(lengths.data() + 288, 32);
  }

  bool DynamicCodes(BitReader& bits) {
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literalCount = static_cast<int>(bits.Read(5)) + 257;
    const int distanceCount = static_cast<int>(bits.Read(5)) + 1;
    const int lengthCodeCount = static_cast<int>(bits.Read(4)) + 4;
    std::array<std::uint8_t, 19> lengthCodeLengths{};
    for (int i = 0; i < lengthCodeCount; ++i)
      lengthCodeLengths[static_cast<std::size_t>(kOrder[i])] = static_cast<std::uint8_t>(bits.Read(3));
    if (!lengthCodes_.Build(lengthCodeLengths.data(), 19)) return false;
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

  bool SkipSymbols(BitReader& bits) {
    for (;;) {
      const int symbol = literals_.Decode(bits);
      if (symbol < 0 || bits.overrun) return false;
      if (symbol < 256) continue;
      if (symbol == 256) return true;
      if (symbol > 285) return false;
      if (symbol >= 265 && symbol < 285) bits.Skip(static_cast<std::uint64_t>((symbol - 261) / 4));
      const int distance = distances_.Decode(bits);
      if (distance < 0 || distance > 29) return false;
      if (distance >= 4) bits.Skip(static_cast<std::uint64_t>(distance / 2 - 1));
    }
  }

  HuffmanTable lengthCodes_, literals_, distances_;
};

// A compressor of libdeflate's is large (about a megabyte at the default level) and set up afresh when
// made: a thread keeps the ones it finished with, one a level, for the next picture it encodes, so that
// an animation's small frames, encoded one after another on one thread, do not each pay for it.
class KeptCompressors {
 public:
  static libdeflate_compressor* Take(int level) {
    auto& kept = Kept();
    const auto found = std::find_if(kept.begin(), kept.end(), [level](const Entry& k) { return k.level == level; });
    if (found == kept.end()) return libdeflate_alloc_compressor(level);
    libdeflate_compressor* compressor = found->compressor.release();
    kept.erase(found);
    return compressor;
  }
  static void Give(int level, libdeflate_compressor* compressor) {
    auto& kept = Kept();
    const bool held = std::any_of(kept.begin(), kept.end(), [level](const Entry& k) { return k.level == level; });
    if (held) libdeflate_free_compressor(compressor);
    else kept.push_back({level, std::unique_ptr<libdeflate_compressor, Free>(compressor)});
  }

 private:
  struct Free {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };
  struct Entry {
    int level;
    std::unique_ptr<libdeflate_compressor, Free> compressor;
  };
  static std::vector<Entry>& Kept() {
    thread_local std::vector<Entry> kept;
    return kept;
  }
};

// A raw deflater (no zlib header: the stream's header and checksum are written once for all blocks).
class Deflater {
 public:
  explicit Deflater(int level) : level_(level), compressor_(KeptCompressors::Take(level)) {
    if (!compressor_) Fail("libdeflate could not start");
  }
  ~Deflater() { KeptCompressors::Give(level_, compressor_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends to `out` the deflated `data`, as a stream of its own: ended by a byte-aligned empty stored
  // block, not final, or, for the last block, finished.
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) {
    const std::size_t start = out.size();
    out.resize(start + libdeflate_deflate_compress_bound(compressor_, size) + 8);
    const std::size_t produced = libdeflate_deflate_compress(compressor_, data, size, out.data() + start, out.size() - start);
    if (produced == 0) Fail("libdeflate had no room for its output");
    out.resize(start + produced);
    if (last) return;
    std::uint64_t finalBit = 0, endBit = 0;
    if (!finder_.Find(out.data() + start, produced, finalBit, endBit))
      Fail("libdeflate wrote a stream that could not be followed");
    out[start + finalBit / 8] &= static_cast<std::uint8_t>(~(1u << (finalBit % 8)));
    // Bits past the stream's end are cleared; then a stored block's 3 header bits (not final, type 0),
    // padding to the byte, and its lengths 0 and ~0.
    const std::size_t endByte = static_cast<std::size_t>(endBit / 8);
    if (endBit % 8 != 0) out[start + endByte] &= static_cast<std::uint8_t>((1u << (endBit % 8)) - 1);
    out.resize(start + static_cast<std::size_t>((endBit + 3 + 7) / 8), 0);
    const std::uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), emptyStored, emptyStored + 4);
  }

 private:
  int level_;
  libdeflate_compressor* compressor_;
  FinalBlockFinder finder_;
};

// ---- blocks -------------------------------------------------------------------------------------------

struct Geometry {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 1;
  std::size_t rowBytes = 0;
  int rowsPerBlock = 1;
  int blockCount = 0;
};

// One worker's buffers, kept from block to block.
class BlockEncoder {
 public:
  BlockEncoder(const PngRows& rows, const Geometry& geometry)
      : rows_(rows),
        g_(geometry),
        raw_((static_cast<std::size_t>(geometry.rowsPerBlock) + 1) * geometry.rowBytes),
        plain_(static_cast<std::size_t>(geometry.rowsPerBlock) * (geometry.rowBytes + 1)),
        adaptive_(plain_.size()),
        scratch_(4 * geometry.rowBytes),
        adaptiveFilter_(AdaptiveFor(geometry.bytesPerPixel)) {}

  // The deflated block `index` (the zlib header in front for the first block) and the Adler-32 of its
  // filtered bytes.
  void Encode(int index, Bytes& out, std::uint32_t& adler, std::size_t& filteredBytes) {
    const int first = index * g_.rowsPerBlock;
    const int count = std::min(g_.rowsPerBlock, g_.height - first);
    const std::size_t n = g_.rowBytes;
    // Slot 0 is the row above the block: zeros above the picture, else that row asked for again.
    if (first == 0)
      std::fill(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
    else
      rows_.fillRow(first - 1, raw_.data());
    for (int r = 0; r < count; ++r) rows_.fillRow(first + r, Raw(r + 1));

    // Unfiltered rows are the raw rows behind a 0 byte each.
    for (int r = 0; r < count; ++r) {
      std::uint8_t* line = plain_.data() + static_cast<std::size_t>(r) * (n + 1);
      line[0] = 0;
      std::memcpy(line + 1, Raw(r + 1), n);
    }
    const int trialRows = std::min(count, static_cast<int>(std::max<std::size_t>(1, kTrialBytes / (n + 1))));
    Adapt(0, trialRows);
    const std::size_t trialBytes = static_cast<std::size_t>(trialRows) * (n + 1);
    trial_.clear();
    trialDeflater_.Compress(plain_.data(), trialBytes, true, trial_);
    const std::size_t plainSize = trial_.size();
    trial_.clear();
    trialDeflater_.Compress(adaptive_.data(), trialBytes, true, trial_);
    const bool useAdaptive = trial_.size() < plainSize;
    if (useAdaptive) Adapt(trialRows, count);

    const Bytes& filtered = useAdaptive ? adaptive_ : plain_;
    filteredBytes = static_cast<std::size_t>(count) * (n + 1);
    adler = static_cast<std::uint32_t>(libdeflate_adler32(1, filtered.data(), filteredBytes));
    out.clear();
    if (index == 0) {
      out.push_back(0x78);  // deflate, 32 KiB window
      out.push_back(0x9C);  // default level; header check bits
    }
    deflater_.Compress(filtered.data(), filteredBytes, index == g_.blockCount - 1, out);
  }

 private:
  std::uint8_t* Raw(int slot) { return raw_.data() + static_cast<std::size_t>(slot) * g_.rowBytes; }

  void Adapt(int from, int to) {
    const std::size_t n = g_.rowBytes;
    for (int r = from; r < to; ++r)
      adaptiveFilter_(Raw(r + 1), Raw(r), n, adaptive_.data() + static_cast<std::size_t>(r) * (n + 1), scratch_.data());
  }

  const PngRows& rows_;
  const Geometry& g_;
  Bytes raw_, plain_, adaptive_, scratch_, trial_;
  AdaptiveFilter adaptiveFilter_;
  Deflater deflater_{kLevel}, trialDeflater_{kTrialLevel};
};

Geometry GeometryOf(const PngRows& rows, const PngTuning& tuning) {
  if (rows.width <= 0 || rows.height <= 0)
    Fail("a PNG holds at least one pixel, and this picture is " + std::to_string(rows.width) + " x " +
         std::to_string(rows.height));
  if (!rows.fillRow) Fail("no rows were given");
  Geometry g;
  g.width = rows.width;
  g.height = rows.height;
  g.bytesPerPixel = rows.pixels == PngPixels::Gray8 ? 1 : rows.pixels == PngPixels::Gray16 ? 2 : 3;
  g.rowBytes = static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(g.bytesPerPixel);
  g.rowsPerBlock = tuning.rowsPerBlock > 0
                       ? tuning.rowsPerBlock
                       : static_cast<int>(std::clamp<std::size_t>(kBlockBytes / (g.rowBytes + 1), 1, 1 << 20));
  g.rowsPerBlock = std::min(g.rowsPerBlock, g.height);
  g.blockCount = (g.height - 1) / g.rowsPerBlock + 1;
  return g;
}

Bytes HeaderChunkData(const PngRows& rows) {
  Bytes data;
  PutBigEndian(data, static_cast<std::uint32_t>(rows.width));
  PutBigEndian(data, static_cast<std::uint32_t>(rows.height));
  data.push_back(rows.pixels == PngPixels::Gray16 ? 16 : 8);
  data.push_back(rows.pixels == PngPixels::Rgb8 ? 2 : 0);  // colour type: gray, or truecolour
  data.push_back(0);                                       // deflate
  data.push_back(0);                                       // the five adaptive filters
  data.push_back(0);                                       // not interlaced
  return data;
}

Bytes SettingsChunkData(std::string_view text) {
  Bytes data(kPngSettingsKeyword.begin(), kPngSettingsKeyword.end());
  data.push_back(0);  // end of keyword
  data.push_back(0);  // not compressed
  data.push_back(0);  // compression method
  data.push_back(0);  // no language tag
  data.push_back(0);  // no translated keyword
  data.insert(data.end(), text.begin(), text.end());
  return data;
}

// Blocks finished by the workers, waiting to be written in order.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  int nextToClaim = 0;
  int written = 0;  // blocks written to the device
  int window = 1;   // blocks past `written` a worker may hold
  bool stop = false;
  bool cancelled = false;
  std::exception_ptr failure;
  struct Slot {
    bool ready = false;
    Bytes bytes;
    std::uint32_t adler = 1;
    std::size_t filteredBytes = 0;
  };
  std::vector<Slot> finished;  // block k in slot k % window
};

void Work(const PngRows& rows, const Geometry& g, Pipeline& p, const heightfield::ProgressObserver* observer) {
  try {
    BlockEncoder encoder(rows, g);
    Bytes out;
    for (;;) {
      int index = 0;
      {
        std::unique_lock lock(p.mutex);
        if (p.stop || p.nextToClaim >= g.blockCount) return;
        index = p.nextToClaim++;
        p.changed.wait(lock, [&] { return p.stop || index < p.written + p.window; });
        if (p.stop) return;
      }
      if (observer && observer->CancelRequested()) {
        const std::lock_guard lock(p.mutex);
        p.cancelled = true;
        p.stop = true;
        p.changed.notify_all();
        return;
      }
      std::uint32_t adler = 1;
      std::size_t filteredBytes = 0;
      encoder.Encode(index, out, adler, filteredBytes);
      const std::lock_guard lock(p.mutex);
      auto& slot = p.finished[static_cast<std::size_t>(index % p.window)];
      slot.bytes.swap(out);
      slot.adler = adler;
      slot.filteredBytes = filteredBytes;
      slot.ready = true;
      p.changed.notify_all();
    }
  } catch (...) {
    const std::lock_guard lock(p.mutex);
    if (!p.failure) p.failure = std::current_exception();
    p.stop = true;
    p.changed.notify_all();
  }
}

// Stops and joins the workers on every way out.
class Workers {
 public:
  explicit Workers(Pipeline& pipeline) : pipeline_(pipeline) {}
  ~Workers() {
    {
      const std::lock_guard lock(pipeline_.mutex);
      pipeline_.stop = true;
      pipeline_.changed.notify_all();
    }
    for (auto& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  void Start(std::thread thread) { threads_.push_back(std::move(thread)); }

 private:
  Pipeline& pipeline_;
  std::vector<std::thread> threads_;
};

void WriteImageData(const PngRows& rows, const Geometry& g, const png_stream::RowProgress& progress, int threadCount,
                    const std::function<void(const std::uint8_t*, std::size_t)>& writePiece) {
  const heightfield::ProgressObserver* observer = progress.observer;
  Pipeline p;
  p.window = 2 * threadCount;
  p.finished.resize(static_cast<std::size_t>(p.window));
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  Bytes bytes;
  {
    Workers workers(p);
    // A picture of one block (an animation's small frames, one after another) is encoded on this thread:
    // starting a worker for it would cost more than the block.
    if (g.blockCount == 1) Work(rows, g, p, observer);
    else
      for (int t = 0; t < threadCount; ++t) workers.Start(std::thread(Work, std::cref(rows), std::cref(g), std::ref(p), observer));
    for (int index = 0; index < g.blockCount; ++index) {
      std::size_t filteredBytes = 0;
      std::uint32_t blockAdler = 1;
      {
        std::unique_lock lock(p.mutex);
        auto& slot = p.finished[static_cast<std::size_t>(index % p.window)];
        p.changed.wait(lock, [&] { return slot.ready || p.stop; });
        if (p.failure) std::rethrow_exception(p.failure);
        if (p.cancelled || !slot.ready) throw heightfield::Cancelled();
        bytes.swap(slot.bytes);
        blockAdler = slot.adler;
        filteredBytes = slot.filteredBytes;
        slot.ready = false;
      }
      adler = static_cast<std::uint32_t>(
          adler32_combine(adler, blockAdler, static_cast<z_off_t>(filteredBytes)));
      if (index == g.blockCount - 1) PutBigEndian(bytes, adler);
      writePiece(bytes.data(), bytes.size());
      {
        const std::lock_guard lock(p.mutex);
        p.written = index + 1;
        p.changed.notify_all();
      }
      if (observer) {
        observer->Progress(
            progress.rowsBefore + std::min<std::int64_t>(static_cast<std::int64_t>(index + 1) * g.rowsPerBlock, g.height),
            progress.totalRows);
        if (index + 1 < g.blockCount && observer->CancelRequested()) throw heightfield::Cancelled();
      }
    }
  }
}

// ---- reading ------------------------------------------------------------------------------------------

bool ReadExactly(QIODevice& device, std::uint8_t* out, qint64 size) {
  qint64 got = 0;
  while (got < size) {
    const qint64 n = device.read(reinterpret_cast<char*>(out) + got, size - got);
    if (n <= 0) {
      if (n == 0 && device.waitForReadyRead(30000)) continue;
      return false;
    }
    got += n;
  }
  return true;
}

std::optional<std::string> Inflate(const std::uint8_t* data, std::size_t size) {
  // Settings texts are small; a stream that unpacks to more than this is not one.
  constexpr std::size_t kLargest = std::size_t{64} << 20;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string text;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
  while (result == Z_OK) {
    if (text.size() >= kLargest) break;
    const std::size_t had = text.size();
    text.resize(had + std::max<std::size_t>(4096, had));
    stream.next_out = reinterpret_cast<Bytef*>(text.data() + had);
    stream.avail_out = static_cast<uInt>(text.size() - had);
    result = inflate(&stream, Z_NO_FLUSH);
    text.resize(text.size() - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return text;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string text;
  text.reserve(latin1.size());
  for (const char ch : latin1) {
    const auto code = static_cast<unsigned char>(ch);
    if (code < 0x80) {
      text.push_back(ch);
    } else {
      text.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return text;
}

// The text of a tEXt, zTXt or iTXt chunk's data whose keyword has been checked; `rest` follows the
// keyword's 0 byte.
std::optional<std::string> ChunkText(std::string_view type, std::string_view rest) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
  if (type == "tEXt") return Latin1ToUtf8(rest);
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return std::nullopt;
    auto text = Inflate(bytes + 1, rest.size() - 1);
    if (!text) return std::nullopt;
    return Latin1ToUtf8(*text);
  }
  // iTXt: compression flag, method, language tag, translated keyword, text.
  if (rest.size() < 2) return std::nullopt;
  const bool compressed = rest[0] != 0;
  if (compressed && rest[1] != 0) return std::nullopt;
  std::size_t at = 2;
  for (int field = 0; field < 2; ++field) {
    const std::size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = end + 1;
  }
  if (!compressed) return std::string(rest.substr(at));
  return Inflate(bytes + at, rest.size() - at);
}

}  // namespace

namespace png_stream {

void WriteHead(const PngRows& rows, std::string_view settingsText, QIODevice& device,
               const heightfield::ProgressObserver* observer) {
  static_cast<void>(GeometryOf(rows, {}));  // refuses what no PNG holds before a byte is written
  const Bytes settings = settingsText.empty() ? Bytes() : SettingsChunkData(settingsText);
  if (settings.size() > kLargestChunk) Fail("the settings text is too long for a PNG chunk");
  if (observer && observer->CancelRequested()) throw heightfield::Cancelled();

  WriteAll(device, kSignature.data(), static_cast<qint64>(kSignature.size()));
  const Bytes header = HeaderChunkData(rows);
  WriteChunk(device, "IHDR", header.data(), header.size());
  if (!settings.empty()) WriteChunk(device, "iTXt", settings.data(), settings.size());
}

void WriteImageStream(const PngRows& rows, const PngTuning& tuning, const RowProgress& progress,
                      const std::function<void(const std::uint8_t* data, std::size_t size)>& writePiece) {
  const Geometry g = GeometryOf(rows, tuning);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::clamp(tuning.threads > 0 ? tuning.threads : cores, 1, g.blockCount);
  WriteImageData(rows, g, progress, threads, writePiece);
}

}  // namespace png_stream

void WritePng(const PngRows& rows, std::string_view settingsText, QIODevice& device,
              const heightfield::ProgressObserver* observer, const PngTuning& tuning) {
  png_stream::WriteHead(rows, settingsText, device, observer);
  png_stream::WriteImageStream(rows, tuning, {observer, 0, rows.height}, [&](const std::uint8_t* data, std::size_t size) {
    WriteChunk(device, "IDAT", data, size);
  });
  WriteChunk(device, "IEND", nullptr, 0);
}

PngRows GrayPictureRows(const heightfield::GrayPicture& picture) {
  PngRows rows;
  rows.width = picture.width();
  rows.height = picture.height();
  rows.pixels = PngPixels::Gray8;
  const std::uint8_t* pixels = picture.data();
  const auto width = static_cast<std::size_t>(picture.width());
  rows.fillRow = [pixels, width](int y, std::uint8_t* row) {
    std::memcpy(row, pixels + static_cast<std::size_t>(y) * width, width);
  };
  return rows;
}

std::optional<std::string> ReadPngSettingsText(QIODevice& device) {
  std::array<std::uint8_t, 8> signature{};
  if (!ReadExactly(device, signature.data(), 8) || signature != kSignature) return std::nullopt;
  for (;;) {
    std::array<std::uint8_t, 8> head{};
    if (!ReadExactly(device, head.data(), 8)) return std::nullopt;
    const std::uint32_t length = GetBigEndian(head.data());
    const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
    if (length > kLargestChunk || type == "IEND") return std::nullopt;
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    if (text && length > kPngSettingsKeyword.size()) {
      // The keyword and its 0 byte first: other texts are skipped without reading them.
      Bytes data(kPngSettingsKeyword.size() + 1);
      if (!ReadExactly(device, data.data(), static_cast<qint64>(data.size()))) return std::nullopt;
      if (std::memcmp(data.data(), kPngSettingsKeyword.data(), kPngSettingsKeyword.size()) == 0 && data.back() == 0) {
        // A settings text is a few kilobytes: a length beyond this is a damaged file, not worth the memory.
        if (length > (std::uint32_t{64} << 20)) return std::nullopt;
        data.resize(length + 4);
        const std::size_t got = kPngSettingsKeyword.size() + 1;
        if (!ReadExactly(device, data.data() + got, static_cast<qint64>(data.size() - got))) return std::nullopt;
        const std::uint32_t crc = ChunkCrc(head.data() + 4, data.data(), length);
        if (crc != GetBigEndian(data.data() + length)) return std::nullopt;
        const std::string_view rest(reinterpret_cast<const char*>(data.data()) + got, length - got);
        return ChunkText(type, rest);
      }
      const qint64 left = static_cast<qint64>(length) + 4 - static_cast<qint64>(data.size());
      if (device.skip(left) != left) return std::nullopt;
      continue;
    }
    const qint64 left = static_cast<qint64>(length) + 4;
    if (device.skip(left) != left) return std::nullopt;
  }
}
