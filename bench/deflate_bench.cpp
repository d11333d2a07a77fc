// The writers' own deflaters against ISA-L's igzip, on the bytes the writers deflate, for the start-up and
// the four-wave scene at 4096 (RIPPLESMITH_DEFLATE_BENCH_SIZE to change it):
//   PNG rows    as 16-bit levels and as 8-bit grays, every row filtered with Up (the first row, Up against
//               zeros, is None's), cut into pieces of about 2 MiB of whole rows as png_pipeline.cpp cuts
//               them, deflated on one core and on all, and joined into one zlib stream (pieces' Adler-32
//               combined);
//   EXR blocks  the float heights of the still picture, 16 rows a block, each block's samples prepared by
//               the writer's own code (exr_block.h) and deflated whole into a zlib stream of its own, as
//               the writer deflates a block its trial passes; the blocks spread over one core or all;
//   EXR trials  the two slices of 16 KiB of each such block that the writer deflates first, to learn
//               whether the block is worth deflating (at 4096 every block is tried), each a zlib stream.
// The deflaters:
//   sample      the SampleDeflater (16-bit rows only), joinable as it writes
//   ldN         libdeflate level N: for PNG through JoinableDeflater, with the walk that unfinishes each
//               piece; for EXR libdeflate_zlib_compress, as the writer calls it
//   igzipN      igzip level N, each piece ended with a sync flush (the last with the end of the stream), or
//               each EXR block a whole zlib stream
//   igzipN-base the same with igzip pinned to its plain C code (see below)
// EXR blocks and trials are measured with ld1 (the writer's), igzip 0 to 3 and igzip 1 and 3 pinned; with
// each EXR scene the table also says what the writer itself makes of its blocks today (how many its trial
// stores as they are).
// Each benchmark reports MB/s of input, the stream's bytes, and its size and time against ld1 measured in the
// same run ("size_vs_ld1", "time_vs_ld1"); a table of the best times follows the run. Every stream is
// inflated with zlib and compared with its input; the program aborts on a difference.
//
// igzip picks its code path by processor (SSE4.2, AVX, AVX2, AVX-512) once, on its first call. Pinning it:
// ISA-L has no setting for this, but every per-processor routine is reached through an exported dispatcher
// that the library itself calls through its PLT, and the plain C routines are exported too (`*_base`). So
// this program defines the dispatchers itself, as jumps through pointers it sets to the C routines or to
// the library's own dispatchers (found with RTLD_NEXT). It depends on ISA-L's internal names (2.30 here).
//
// `--hash-only FILE` skips the benchmarks: it deflates the four-wave scene's 8-bit rows at 4096, filtered
// (16 MiB), and both scenes' prepared EXR blocks at 4096 (64 MiB each) and their trial slices, on one core with igzip 0 to 3,
// dispatched and pinned, and ld1, and prints an FNV-1a hash of each stream (for EXR, of its blocks' streams
// one after the other). The inputs are read from FILE, FILE.start_up_exr and FILE.four_waves_exr, or
// rendered and written there when a file does not exist, so that an emulated processor need not render:
// run it natively and under `qemu-x86_64 -cpu Haswell` (or Nehalem, qemu64) to see which streams depend
// on the processor.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <isa-l.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>

#include "bench/scenes.h"
#include "deflate/joinable_deflater.h"
#include "deflate/sample_deflater.h"
#include "files/height_files.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"
#include "picture/exr/exr_block.h"
#include "picture/exr/exr_encoder.h"
#include "picture/png/png_encoder.h"
#include "picture/png/png_filters.h"
#include "work/thread_count.h"

// The dispatchers igzip's deflate calls, each a jump through `ripplesmith_pin_<name>`. Defined here, they
// take the place of the library's (the executable's symbols come first in the lookup; CMake exports them).
#define RIPPLESMITH_PIN_LIST(X)                                        \
  X(isal_deflate_body, isal_deflate_body_base)                         \
  X(isal_deflate_finish, isal_deflate_finish_base)                     \
  X(isal_deflate_icf_body_lvl1, isal_deflate_icf_body_hash_hist_base)  \
  X(isal_deflate_icf_body_lvl2, isal_deflate_icf_body_hash_hist_base)  \
  X(isal_deflate_icf_body_lvl3, icf_body_hash1_fillgreedy_lazy)        \
  X(isal_deflate_icf_finish_lvl1, isal_deflate_icf_finish_hash_hist_base) \
  X(isal_deflate_icf_finish_lvl2, isal_deflate_icf_finish_hash_hist_base) \
  X(isal_deflate_icf_finish_lvl3, isal_deflate_icf_finish_hash_map_base)  \
  X(isal_update_histogram, isal_update_histogram_base)                 \
  X(encode_deflate_icf, encode_deflate_icf_base)                       \
  X(set_long_icf_fg, set_long_icf_fg_base)                             \
  X(gen_icf_map_lh1, gen_icf_map_h1_base)                              \
  X(isal_adler32, adler32_base)                                        \
  X(isal_deflate_hash_lvl0, isal_deflate_hash_base)                    \
  X(isal_deflate_hash_lvl1, isal_deflate_hash_base)                    \
  X(isal_deflate_hash_lvl2, isal_deflate_hash_base)                    \
  X(isal_deflate_hash_lvl3, isal_deflate_hash_base)

#define RIPPLESMITH_PIN_POINTER(name, base) \
  extern "C" {                              \
  void* ripplesmith_pin_##name = nullptr;   \
  }
RIPPLESMITH_PIN_LIST(RIPPLESMITH_PIN_POINTER)

// A jump keeps every argument register as the caller left it, whatever the routine's signature.
#define RIPPLESMITH_PIN_JUMP(name, base)                                                               \
  asm(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n\tjmp *ripplesmith_pin_" #name \
      "(%rip)\n.size " #name ", .-" #name "\n");
RIPPLESMITH_PIN_LIST(RIPPLESMITH_PIN_JUMP)

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "ripplesmith-deflate-bench: %s\n", why.c_str());
  std::abort();
}

void* Symbol(void* handle, const char* name) {
  void* address = dlsym(handle, name);
  if (!address) Die(std::string("no symbol ") + name + " in ISA-L");
  return address;
}

// Points the dispatchers at the C routines (`base`) or at the library's own dispatchers. Only between
// streams: a stream begun on one path must end on it.
void PinIgzip(bool base) {
#define RIPPLESMITH_PIN_SET(name, baseName) \
  ripplesmith_pin_##name = base ? Symbol(RTLD_DEFAULT, #baseName) : Symbol(RTLD_NEXT, #name);
  RIPPLESMITH_PIN_LIST(RIPPLESMITH_PIN_SET)
#undef RIPPLESMITH_PIN_SET
}

int Side() {
  const char* text = std::getenv("RIPPLESMITH_DEFLATE_BENCH_SIZE");
  const int side = text ? std::atoi(text) : 0;
  return side > 0 ? side : 4096;
}

// PNG rows as the writer deflates them: each row's filter byte (Up) and the row filtered with it; or an EXR
// file's blocks as the writer prepares them, one after the other.
struct Input {
  std::string name;
  std::string what = "rows";
  Bytes rows;
  std::size_t rowBytes = 0;  // with the filter byte
  bool samples16 = false;
  std::size_t blockBytes = 0;  // EXR: each block (the last may be shorter) a zlib stream of its own
  std::string writerToday;     // EXR: what the writer itself makes of the blocks
};

Input Filtered(std::string name, const PngRows& rows, int bytesPerPixel) {
  Input input;
  input.name = std::move(name);
  input.samples16 = bytesPerPixel == 2;
  const std::size_t n = static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(bytesPerPixel);
  input.rowBytes = n + 1;
  input.rows.resize(static_cast<std::size_t>(rows.height) * input.rowBytes);
  Bytes above(n, 0), current(n);
  const png_stream::FixedFilter up = png_stream::FixedFor(png_stream::FilterType::Up, bytesPerPixel);
  for (int y = 0; y < rows.height; ++y) {
    rows.fillRow(y, current.data());
    up(current.data(), above.data(), n, input.rows.data() + static_cast<std::size_t>(y) * input.rowBytes);
    above.swap(current);
  }
  return input;
}

heightfield::WaveSettings SceneSettings(bool fourWaves, int side) {
  return fourWaves ? ripplesmith::bench::FourWaves(side) : ripplesmith::bench::StoredDefaults(side);
}

Input Gray8Input(bool fourWaves, int side) {
  heightfield::GrayPicture picture;
  heightfield::DiscardingLog log;
  heightfield::RenderFrame(SceneSettings(fourWaves, side), 0, picture, log, ".");
  return Filtered(std::string(fourWaves ? "four_waves" : "start_up") + "_8bit", GrayPictureRows(picture), 1);
}

Input Gray16Input(bool fourWaves, int side) {
  heightfield::HeightMap<std::uint16_t> levels;
  heightfield::DiscardingLog log;
  heightfield::RenderFrame(SceneSettings(fourWaves, side), 0, levels, log, ".");
  return Filtered(std::string(fourWaves ? "four_waves" : "start_up") + "_16bit", Gray16Rows(levels), 2);
}

std::uint64_t LittleEndian(const QByteArray& bytes, qsizetype at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The EXR file the writer makes of `heights`, told as which of its blocks it stores as they are (those its
// trial finds not worth compressing) and which it compresses. The table of block offsets follows the
// header, and its first entry points just past it.
std::string WriterToday(const heightfield::HeightMap<float>& heights) {
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  WriteFloatExr(SampleRows<float>{heights.width, heights.height, heights.samples.data()}, {}, buffer);
  const QByteArray& file = buffer.data();
  const int blocks = (heights.height - 1) / exr_block::kRows + 1;
  qsizetype tableAt = 8;
  while (tableAt + 8 * blocks < file.size() &&
         LittleEndian(file, tableAt, 8) != static_cast<std::uint64_t>(tableAt + 8 * blocks))
    ++tableAt;
  int stored = 0;
  std::uint64_t compressedRaw = 0, compressed = 0;
  for (int block = 0; block < blocks; ++block) {
    const auto at = static_cast<qsizetype>(LittleEndian(file, tableAt + 8 * block, 8));
    const std::uint64_t size = LittleEndian(file, at + 4, 4);
    const int rows = std::min(exr_block::kRows, heights.height - block * exr_block::kRows);
    const std::uint64_t raw = sizeof(float) * static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(heights.width);
    if (size == raw) {
      ++stored;
    } else {
      compressedRaw += raw;
      compressed += size;
    }
  }
  char text[200];
  std::snprintf(text, sizeof text, "%d of %d blocks stored as they are, %d compressed (%.1f MB to %.1f MB); file %lld bytes",
                stored, blocks, blocks - stored, static_cast<double>(compressedRaw) / 1e6,
                static_cast<double>(compressed) / 1e6, static_cast<long long>(file.size()));
  return text;
}

// The still picture's float heights as the EXR writer prepares its blocks.
Input ExrInput(bool fourWaves, int side) {
  heightfield::HeightMap<float> heights;
  heightfield::DiscardingLog log;
  heightfield::RenderFrame(SceneSettings(fourWaves, side), 0, heights, log, ".");
  Input input;
  input.name = std::string(fourWaves ? "four_waves" : "start_up") + "_exr";
  input.what = "prepared blocks";
  const auto width = static_cast<std::size_t>(heights.width);
  input.rowBytes = sizeof(float) * width;
  input.blockBytes = input.rowBytes * exr_block::kRows;
  input.rows.resize(sizeof(float) * heights.samples.size());
  for (int y = 0; y < heights.height; y += exr_block::kRows) {
    const std::size_t count = static_cast<std::size_t>(std::min(exr_block::kRows, heights.height - y)) * width;
    const std::size_t at = static_cast<std::size_t>(y) * width;
    exr_block::Prepare(heights.samples.data() + at, count, input.rows.data() + sizeof(float) * at);
  }
  input.writerToday = WriterToday(heights);
  return input;
}

// The slices the writer's trial deflates, of each block of `blocks` large enough to be tried.
Input TrialInput(const Input& blocks) {
  Input input;
  input.name = blocks.name + "_trial";
  input.what = "trial slices";
  input.rowBytes = exr_block::kTrialSliceBytes;
  input.blockBytes = exr_block::kTrialSliceBytes;
  input.writerToday = blocks.writerToday;
  for (std::size_t from = 0; from < blocks.rows.size(); from += blocks.blockBytes) {
    const std::size_t raw = std::min(blocks.blockBytes, blocks.rows.size() - from);
    if (raw < exr_block::kTriedBytes) continue;
    for (const std::size_t slice : exr_block::TrialSlices(raw)) {
      const auto start = blocks.rows.begin() + static_cast<std::ptrdiff_t>(from + slice);
      input.rows.insert(input.rows.end(), start, start + static_cast<std::ptrdiff_t>(exr_block::kTrialSliceBytes));
    }
  }
  return input;
}

// One thread's deflater: appends a piece, joinable unless `last`, to a raw deflate stream; or a block as a
// whole zlib stream.
class PieceDeflater {
 public:
  virtual ~PieceDeflater() = default;
  virtual void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) = 0;
  virtual void CompressBlock(const std::uint8_t*, std::size_t, Bytes&) { Die("this deflater makes no EXR blocks"); }
};

class SamplePieces : public PieceDeflater {
 public:
  explicit SamplePieces(std::size_t rowBytes) : rowBytes_(rowBytes) {}
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) override {
    deflater_.Compress(data, size, rowBytes_, 1, last, out);
  }

 private:
  std::size_t rowBytes_;
  sample_deflate::SampleDeflater deflater_;
};

class LibdeflatePieces : public PieceDeflater {
 public:
  explicit LibdeflatePieces(int level) : deflater_(level, "libdeflate: ") {}
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) override {
    deflater_.Compress(data, size, last, out);
  }

 private:
  JoinableDeflater deflater_;
};

// The writer's own call: a compressor of the level on each thread, and each block a zlib stream.
class LibdeflateBlocks : public PieceDeflater {
 public:
  explicit LibdeflateBlocks(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (!compressor_) Die("libdeflate could not start");
  }
  ~LibdeflateBlocks() override { libdeflate_free_compressor(compressor_); }
  LibdeflateBlocks(const LibdeflateBlocks&) = delete;
  LibdeflateBlocks& operator=(const LibdeflateBlocks&) = delete;
  void Compress(const std::uint8_t*, std::size_t, bool, Bytes&) override { Die("EXR blocks only"); }
  void CompressBlock(const std::uint8_t* data, std::size_t size, Bytes& out) override {
    out.resize(libdeflate_zlib_compress_bound(compressor_, size));
    out.resize(libdeflate_zlib_compress(compressor_, data, size, out.data(), out.size()));
  }

 private:
  libdeflate_compressor* compressor_;
};

class IgzipPieces : public PieceDeflater {
 public:
  explicit IgzipPieces(int level) : level_(level), levelBuffer_(LevelBufferSize(level)) {}
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) override {
    // A sync flush ends the piece's last block, not final, with an empty stored block at a byte boundary.
    Run(data, size, IGZIP_DEFLATE, SYNC_FLUSH, last, out);
  }
  void CompressBlock(const std::uint8_t* data, std::size_t size, Bytes& out) override {
    Run(data, size, IGZIP_ZLIB, NO_FLUSH, true, out);
  }

 private:
  void Run(const std::uint8_t* data, std::size_t size, std::uint16_t format, std::uint16_t flush, bool last,
           Bytes& out) {
    isal_deflate_init(&stream_);
    stream_.level = static_cast<std::uint32_t>(level_);
    stream_.level_buf = levelBuffer_.empty() ? nullptr : levelBuffer_.data();
    stream_.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    stream_.gzip_flag = format;
    stream_.flush = flush;
    stream_.end_of_stream = last ? 1 : 0;
    stream_.next_in = const_cast<std::uint8_t*>(data);
    stream_.avail_in = static_cast<std::uint32_t>(size);
    const std::size_t start = out.size();
    std::size_t room = size + size / 64 + 4096;
    std::size_t written = 0;
    const auto done = [&] {
      return stream_.avail_in == 0 && stream_.internal_state.state == (last ? ZSTATE_END : ZSTATE_NEW_HDR);
    };
    do {
      out.resize(start + room);
      stream_.next_out = out.data() + start + written;
      stream_.avail_out = static_cast<std::uint32_t>(room - written);
      const int status = isal_deflate(&stream_);
      if (status != COMP_OK) Die("isal_deflate failed with " + std::to_string(status));
      written = room - stream_.avail_out;
      room *= 2;
    } while (!done());
    out.resize(start + written);
  }

  static std::size_t LevelBufferSize(int level) {
    switch (level) {
      case 1: return ISAL_DEF_LVL1_DEFAULT;
      case 2: return ISAL_DEF_LVL2_DEFAULT;
      case 3: return ISAL_DEF_LVL3_DEFAULT;
      default: return 0;
    }
  }

  int level_;
  Bytes levelBuffer_;
  isal_zstream stream_{};
};

struct Deflater {
  std::string name;
  bool pinned = false;  // igzip on its C routines
  std::function<std::unique_ptr<PieceDeflater>(const Input&)> make;
};

Deflater Libdeflate(int level) {
  return {"ld" + std::to_string(level), false, [level](const Input& in) -> std::unique_ptr<PieceDeflater> {
            if (in.blockBytes) return std::make_unique<LibdeflateBlocks>(level);
            return std::make_unique<LibdeflatePieces>(level);
          }};
}

Deflater Igzip(int level, bool pinned) {
  return {"igzip" + std::to_string(level) + (pinned ? "-base" : ""), pinned,
          [level](const Input&) { return std::make_unique<IgzipPieces>(level); }};
}

// ld1 first: the baseline. For EXR blocks, the writer's level against igzip, pinned at the levels that
// might stand in for it (1, its nearest; 3, its best).
std::vector<Deflater> Deflaters(const Input& input) {
  std::vector<Deflater> all{Libdeflate(1)};
  if (input.samples16)
    all.push_back({"sample", false, [](const Input& in) { return std::make_unique<SamplePieces>(in.rowBytes); }});
  if (!input.blockBytes) all.push_back(Libdeflate(6));
  for (int level = 0; level <= 3; ++level) all.push_back(Igzip(level, false));
  for (int level = 0; level <= 3; ++level)
    if (!input.blockBytes || level == 1 || level == 3) all.push_back(Igzip(level, true));
  return all;
}

// Every igzip stream, dispatched and pinned, beside ld1's.
std::vector<Deflater> HashedDeflaters() {
  std::vector<Deflater> all{Libdeflate(1)};
  for (const bool pinned : {false, true})
    for (int level = 0; level <= 3; ++level) all.push_back(Igzip(level, pinned));
  return all;
}

// The whole zlib stream of `input`, its pieces deflated on `threads` threads and joined in order; for EXR
// blocks, each block's zlib stream, in order.
Bytes Deflate(const Input& input, const Deflater& deflater, int threads) {
  const bool blocks = input.blockBytes != 0;
  const std::size_t rowsPerPiece = std::max<std::size_t>(1, (std::size_t{2} << 20) / input.rowBytes);
  const std::size_t pieceBytes = blocks ? input.blockBytes : rowsPerPiece * input.rowBytes;
  const std::size_t count = (input.rows.size() + pieceBytes - 1) / pieceBytes;
  std::vector<Bytes> pieces(count);
  std::vector<std::uint32_t> adlers(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const std::unique_ptr<PieceDeflater> piece = deflater.make(input);
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      const std::uint8_t* data = input.rows.data() + i * pieceBytes;
      const std::size_t size = std::min(pieceBytes, input.rows.size() - i * pieceBytes);
      if (blocks) {
        piece->CompressBlock(data, size, pieces[i]);
        continue;
      }
      adlers[i] = static_cast<std::uint32_t>(libdeflate_adler32(1, data, size));
      piece->Compress(data, size, i + 1 == count, pieces[i]);
    }
  };
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
  }
  std::size_t total = 6;
  for (const Bytes& piece : pieces) total += piece.size();
  Bytes stream;
  stream.reserve(total);
  if (blocks) {
    for (const Bytes& piece : pieces) stream.insert(stream.end(), piece.begin(), piece.end());
    return stream;
  }
  stream.push_back(0x78);
  stream.push_back(0x9C);
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t i = 0; i < count; ++i) {
    stream.insert(stream.end(), pieces[i].begin(), pieces[i].end());
    const std::size_t size = std::min(pieceBytes, input.rows.size() - i * pieceBytes);
    adler = adler32_combine(adler, adlers[i], static_cast<z_off_t>(size));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

// Each EXR block's stream must end where the next begins and inflate to its block.
void CheckBlocksInflate(const Input& input, const Bytes& streams, const std::string& what) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Die("zlib could not start");
  Bytes back(input.blockBytes + 1);
  std::size_t at = 0;
  for (std::size_t from = 0; from < input.rows.size(); from += input.blockBytes) {
    const std::size_t size = std::min(input.blockBytes, input.rows.size() - from);
    inflateReset(&z);
    z.next_in = const_cast<std::uint8_t*>(streams.data() + at);
    z.avail_in = static_cast<uInt>(streams.size() - at);
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int status = inflate(&z, Z_FINISH);
    if (status != Z_STREAM_END || z.total_out != size || std::memcmp(back.data(), input.rows.data() + from, size) != 0)
      Die(what + ": block at " + std::to_string(from) + " does not inflate to its input (zlib status " +
          std::to_string(status) + ")");
    at += z.total_in;
  }
  inflateEnd(&z);
  if (at != streams.size()) Die(what + ": bytes after the last block");
}

void CheckInflates(const Input& input, const Bytes& stream, const std::string& what) {
  if (input.blockBytes) return CheckBlocksInflate(input, stream, what);
  Bytes back(input.rows.size() + 1);
  uLongf size = back.size();
  const int status = uncompress(back.data(), &size, stream.data(), stream.size());
  if (status != Z_OK || size != input.rows.size() || std::memcmp(back.data(), input.rows.data(), size) != 0)
    Die(what + ": the stream does not inflate to its input (zlib status " + std::to_string(status) + ")");
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double seconds = 0;  // best over the iterations
  std::size_t bytes = 0;
};

// By input, deflater, threads.
std::map<std::string, std::map<std::string, std::map<int, Figures>>> results;

Figures Measure(const Input& input, const Deflater& deflater, int threads) {
  PinIgzip(deflater.pinned);
  const auto start = std::chrono::steady_clock::now();
  const Bytes stream = Deflate(input, deflater, threads);
  const Figures figures{Seconds(start), stream.size()};
  CheckInflates(input, stream, input.name + " " + deflater.name);
  return figures;
}

// ld1 on the same input and threads, measured in this run: by its own benchmark, or here when filtered out.
const Figures& Baseline(const Input& input, int threads) {
  auto& byThreads = results[input.name]["ld1"];
  if (!byThreads.count(threads)) byThreads[threads] = Measure(input, Deflaters(input).front(), threads);
  return byThreads[threads];
}

void DeflateBench(benchmark::State& state, const Input* input, Deflater deflater, int threads) {
  PinIgzip(deflater.pinned);
  Figures best{1e300, 0};
  Bytes stream;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    stream = Deflate(*input, deflater, threads);
    best.seconds = std::min(best.seconds, Seconds(start));
  }
  best.bytes = stream.size();
  CheckInflates(*input, stream, input->name + " " + deflater.name);
  results[input->name][deflater.name][threads] = best;
  const Figures& baseline = Baseline(*input, threads);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input->rows.size()));
  state.counters["MB_s_best"] = static_cast<double>(input->rows.size()) / best.seconds / 1e6;
  state.counters["bytes"] = static_cast<double>(best.bytes);
  state.counters["size_vs_ld1"] = static_cast<double>(best.bytes) / static_cast<double>(baseline.bytes);
  state.counters["time_vs_ld1"] = best.seconds / baseline.seconds;
}

void PrintTable(const std::vector<std::unique_ptr<Input>>& inputs, int cores) {
  std::printf("\nBest times; MB/s of filtered input; sizes and times against ld1 on as many threads.\n");
  for (const auto& input : inputs) {
    std::printf("\n%s: %.1f MB of %s\n", input->name.c_str(), static_cast<double>(input->rows.size()) / 1e6,
                input->what.c_str());
    if (input->blockBytes) std::printf("  the writer today: %s\n", input->writerToday.c_str());
    std::printf("  %-12s %9s %9s %12s %8s %10s %10s\n", "deflater", "MB/s 1", "MB/s all", "bytes", "size/ld1",
                "time/ld1 1", "time/ld1 all");
    for (const Deflater& deflater : Deflaters(*input)) {
      const auto found = results[input->name].find(deflater.name);
      if (found == results[input->name].end() || !found->second.count(1) || !found->second.count(cores)) continue;
      const Figures& one = found->second.at(1);
      const Figures& all = found->second.at(cores);
      const Figures& base1 = results[input->name]["ld1"].at(1);
      const Figures& baseAll = results[input->name]["ld1"].at(cores);
      const double mb = static_cast<double>(input->rows.size()) / 1e6;
      std::printf("  %-12s %9.1f %9.1f %12zu %8.4f %10.3f %10.3f\n", deflater.name.c_str(), mb / one.seconds,
                  mb / all.seconds, one.bytes, static_cast<double>(one.bytes) / static_cast<double>(base1.bytes),
                  one.seconds / base1.seconds, all.seconds / baseAll.seconds);
    }
  }
}

std::uint64_t Fnv1a(const Bytes& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

// `input` as read from `path`, or made by `make` and written there.
Input Cached(const std::string& path, Input input, const std::function<Input()>& make) {
  if (std::ifstream file{path, std::ios::binary}) {
    input.rows.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return input;
  }
  input = make();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.rows.data()),
                                              static_cast<std::streamsize>(input.rows.size()));
  return input;
}

int HashOnly(const std::string& path) {
  constexpr int kSide = 4096;
  std::vector<Input> inputs;
  Input png;
  png.name = "four_waves_8bit";
  png.rowBytes = kSide + 1;
  inputs.push_back(Cached(path, png, [] { return Gray8Input(true, kSide); }));
  for (const bool fourWaves : {false, true}) {
    Input exr;
    exr.name = std::string(fourWaves ? "four_waves" : "start_up") + "_exr";
    exr.rowBytes = sizeof(float) * kSide;
    exr.blockBytes = exr.rowBytes * exr_block::kRows;
    inputs.push_back(Cached(path + "." + exr.name, exr, [fourWaves] { return ExrInput(fourWaves, kSide); }));
    inputs.push_back(TrialInput(inputs.back()));
  }
  __builtin_cpu_init();
  std::printf("processor: sse4.2 %d, avx %d, avx2 %d, avx512f %d\n", !!__builtin_cpu_supports("sse4.2"),
              !!__builtin_cpu_supports("avx"), !!__builtin_cpu_supports("avx2"), !!__builtin_cpu_supports("avx512f"));
  for (const Input& input : inputs) {
    std::printf("%s at %d\n", input.name.c_str(), kSide);
    std::printf("  %-11s %10zu bytes  fnv1a %016llx\n", "input", input.rows.size(),
                static_cast<unsigned long long>(Fnv1a(input.rows)));
    for (const Deflater& deflater : HashedDeflaters()) {
      PinIgzip(deflater.pinned);
      const Bytes stream = Deflate(input, deflater, 1);
      CheckInflates(input, stream, input.name + " " + deflater.name);
      std::printf("  %-11s %10zu bytes  fnv1a %016llx\n", deflater.name.c_str(), stream.size(),
                  static_cast<unsigned long long>(Fnv1a(stream)));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PinIgzip(false);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--hash-only") return HashOnly(argv[i + 1]);

  const int side = Side();
  const int cores = work::CoreCount();
  std::vector<std::unique_ptr<Input>> inputs;
  for (const bool fourWaves : {false, true}) {
    inputs.push_back(std::make_unique<Input>(Gray16Input(fourWaves, side)));
    inputs.push_back(std::make_unique<Input>(Gray8Input(fourWaves, side)));
  }
  for (const bool fourWaves : {false, true}) {
    inputs.push_back(std::make_unique<Input>(ExrInput(fourWaves, side)));
    Input trial = TrialInput(*inputs.back());
    if (!trial.rows.empty()) inputs.push_back(std::make_unique<Input>(std::move(trial)));
  }
  std::vector<int> threadCounts{1};
  if (cores > 1) threadCounts.push_back(cores);
  for (const auto& input : inputs)
    for (const int threads : threadCounts)
      for (const Deflater& deflater : Deflaters(*input))
        benchmark::RegisterBenchmark(
            ("BM_Deflate/" + input->name + "/" + deflater.name + "/threads:" + std::to_string(threads)).c_str(),
            DeflateBench, input.get(), deflater, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable(inputs, cores);
  return 0;
}
