#include "picture/png_encoder.h"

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

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFFu;
// zlib's level 6, the one most PNG writers use: as small as the usual files, and on these pictures the
// trial filtering already makes it fast.
constexpr int kLevel = 6;
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// Rows a block tries its filters on: the first rows up to this many bytes.
constexpr std::size_t kTrialBytes = std::size_t{32} << 10;

[[noreturn]] void Fail(const std::string& why) { throw PictureFileError("The PNG encoder failed: " + why); }

void PutBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFu));
}

std::uint32_t GetBigEndian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::uint32_t Crc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, data, part));
    data += part;
    size -= part;
  }
  return crc;
}

std::uint32_t Adler(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    adler = static_cast<std::uint32_t>(adler32(adler, data, part));
    data += part;
    size -= part;
  }
  return adler;
}

// One chunk: length, type, data, CRC of type and data. The data is written straight from `data`.
void WriteChunk(QIODevice& device, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  if (size > kLargestChunk) Fail("a chunk of " + std::to_string(size) + " bytes is larger than a PNG chunk can be");
  Bytes head;
  PutBigEndian(head, static_cast<std::uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  const std::uint32_t crc = Crc(Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), head.data() + 4, 4), data, size);
  WriteAll(device, head.data(), static_cast<qint64>(head.size()));
  if (size > 0) WriteAll(device, data, static_cast<qint64>(size));
  Bytes tail;
  PutBigEndian(tail, crc);
  WriteAll(device, tail.data(), static_cast<qint64>(tail.size()));
}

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

// A raw deflater (no zlib header: the stream's header and checksum are written once for all blocks).
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      Fail(stream_.msg ? stream_.msg : "zlib could not start");
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends to `out` the deflated `data`, as a fresh stream: ended by a sync flush (byte-aligned, not
  // final) or, for the last block, finished.
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) {
    if (deflateReset(&stream_) != Z_OK) Fail("zlib could not restart");
    const std::size_t start = out.size();
    out.resize(start + deflateBound(&stream_, static_cast<uLong>(size)) + 16);
    std::size_t produced = start;
    std::size_t given = 0;
    for (;;) {
      if (stream_.avail_in == 0 && given < size) {
        const std::size_t part = std::min<std::size_t>(size - given, 1u << 30);
        stream_.next_in = const_cast<Bytef*>(data + given);
        stream_.avail_in = static_cast<uInt>(part);
        given += part;
      }
      const bool allGiven = given == size;
      if (out.size() - produced < 64) out.resize(out.size() + (out.size() - start) / 2 + 4096);
      stream_.next_out = out.data() + produced;
      stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, 1u << 30));
      const std::size_t room = stream_.avail_out;
      const int result = deflate(&stream_, !allGiven ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        Fail(stream_.msg ? stream_.msg : "zlib error " + std::to_string(result));
      produced += room - stream_.avail_out;
      if (result == Z_STREAM_END) break;
      // A sync flush is complete once zlib returns with output room to spare.
      if (!last && allGiven && stream_.avail_in == 0 && stream_.avail_out > 0) break;
    }
    out.resize(produced);
  }

 private:
  z_stream stream_{};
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
    adler = Adler(static_cast<std::uint32_t>(adler32(0, nullptr, 0)), filtered.data(), filteredBytes);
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
  Deflater deflater_, trialDeflater_;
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

void WriteImageData(const PngRows& rows, const Geometry& g, QIODevice& device,
                    const heightfield::ProgressObserver* observer, int threadCount) {
  Pipeline p;
  p.window = 2 * threadCount;
  p.finished.resize(static_cast<std::size_t>(p.window));
  std::uint32_t adler = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
  Bytes bytes;
  {
    Workers workers(p);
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
      WriteChunk(device, "IDAT", bytes.data(), bytes.size());
      {
        const std::lock_guard lock(p.mutex);
        p.written = index + 1;
        p.changed.notify_all();
      }
      if (observer) {
        observer->Progress(std::min<std::int64_t>(static_cast<std::int64_t>(index + 1) * g.rowsPerBlock, g.height),
                           g.height);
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

void WritePng(const PngRows& rows, std::string_view settingsText, QIODevice& device,
              const heightfield::ProgressObserver* observer, const PngTuning& tuning) {
  const Geometry g = GeometryOf(rows, tuning);
  const Bytes settings = settingsText.empty() ? Bytes() : SettingsChunkData(settingsText);
  if (settings.size() > kLargestChunk) Fail("the settings text is too long for a PNG chunk");
  if (observer && observer->CancelRequested()) throw heightfield::Cancelled();

  WriteAll(device, kSignature.data(), static_cast<qint64>(kSignature.size()));
  const Bytes header = HeaderChunkData(rows);
  WriteChunk(device, "IHDR", header.data(), header.size());
  if (!settings.empty()) WriteChunk(device, "iTXt", settings.data(), settings.size());

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = std::clamp(tuning.threads > 0 ? tuning.threads : cores, 1, g.blockCount);
  WriteImageData(rows, g, device, observer, threads);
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
        data.resize(length + 4);
        const std::size_t got = kPngSettingsKeyword.size() + 1;
        if (!ReadExactly(device, data.data() + got, static_cast<qint64>(data.size() - got))) return std::nullopt;
        const std::uint32_t crc = Crc(Crc(static_cast<std::uint32_t>(crc32(0, nullptr, 0)), head.data() + 4, 4), data.data(), length);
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
