// The writers' own deflaters against ISA-L's igzip, on the PNG rows the writers deflate: the start-up and the
// four-wave scene at 4096 (RIPPLESMITH_DEFLATE_BENCH_SIZE to change it), as 16-bit levels and as 8-bit grays,
// every row filtered with Up (the first row, Up against zeros, is None's), cut into pieces of about 2 MiB of
// whole rows as png_pipeline.cpp cuts them, deflated on one core and on all, and joined into one zlib stream
// (pieces' Adler-32 combined). The deflaters:
//   sample      the SampleDeflater (16-bit rows only), joinable as it writes
//   ldN         libdeflate level N through JoinableDeflater, with the walk that unfinishes each piece
//   igzipN      igzip level N, each piece ended with a sync flush (the last with the end of the stream)
//   igzipN-base the same with igzip pinned to its plain C code (see below)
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
// `--hash-only FILE` skips the benchmarks: it deflates one input of 16 MiB (the four-wave scene's 8-bit rows
// at 4096, filtered; read from FILE, or rendered and written there when FILE does not exist, so that an
// emulated processor need not render) on one core with igzip 0 to 3, dispatched and pinned, and ld1, and
// prints an FNV-1a hash of each stream: run it natively and under `qemu-x86_64 -cpu Haswell` (or Nehalem,
// qemu64) to see which streams depend on the processor.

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

#include "bench/scenes.h"
#include "deflate/joinable_deflater.h"
#include "deflate/sample_deflater.h"
#include "files/height_files.h"
#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"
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

// PNG rows as the writer deflates them: each row's filter byte (Up) and the row filtered with it.
struct Input {
  std::string name;
  Bytes rows;
  std::size_t rowBytes = 0;  // with the filter byte
  bool samples16 = false;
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

// One thread's deflater: appends a piece, joinable unless `last`, to a raw deflate stream.
class PieceDeflater {
 public:
  virtual ~PieceDeflater() = default;
  virtual void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) = 0;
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

class IgzipPieces : public PieceDeflater {
 public:
  explicit IgzipPieces(int level) : level_(level), levelBuffer_(LevelBufferSize(level)) {}
  void Compress(const std::uint8_t* data, std::size_t size, bool last, Bytes& out) override {
    isal_deflate_init(&stream_);
    stream_.level = static_cast<std::uint32_t>(level_);
    stream_.level_buf = levelBuffer_.empty() ? nullptr : levelBuffer_.data();
    stream_.level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
    stream_.gzip_flag = IGZIP_DEFLATE;
    // A sync flush ends the piece's last block, not final, with an empty stored block at a byte boundary.
    stream_.flush = SYNC_FLUSH;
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

 private:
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

std::vector<Deflater> Deflaters(bool samples16) {
  std::vector<Deflater> all;
  all.push_back({"ld1", false, [](const Input&) { return std::make_unique<LibdeflatePieces>(1); }});
  if (samples16)
    all.push_back({"sample", false, [](const Input& in) { return std::make_unique<SamplePieces>(in.rowBytes); }});
  all.push_back({"ld6", false, [](const Input&) { return std::make_unique<LibdeflatePieces>(6); }});
  for (const bool pinned : {false, true})
    for (int level = 0; level <= 3; ++level)
      all.push_back({"igzip" + std::to_string(level) + (pinned ? "-base" : ""), pinned,
                     [level](const Input&) { return std::make_unique<IgzipPieces>(level); }});
  return all;
}

// The whole zlib stream of `input`, its pieces deflated on `threads` threads and joined in order.
Bytes Deflate(const Input& input, const Deflater& deflater, int threads) {
  const std::size_t rowsPerPiece = std::max<std::size_t>(1, (std::size_t{2} << 20) / input.rowBytes);
  const std::size_t pieceBytes = rowsPerPiece * input.rowBytes;
  const std::size_t count = (input.rows.size() + pieceBytes - 1) / pieceBytes;
  std::vector<Bytes> pieces(count);
  std::vector<std::uint32_t> adlers(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const std::unique_ptr<PieceDeflater> piece = deflater.make(input);
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      const std::uint8_t* data = input.rows.data() + i * pieceBytes;
      const std::size_t size = std::min(pieceBytes, input.rows.size() - i * pieceBytes);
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

void CheckInflates(const Input& input, const Bytes& stream, const std::string& what) {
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
  if (!byThreads.count(threads)) byThreads[threads] = Measure(input, Deflaters(false).front(), threads);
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
    std::printf("\n%s: %.1f MB of rows\n", input->name.c_str(), static_cast<double>(input->rows.size()) / 1e6);
    std::printf("  %-12s %9s %9s %12s %8s %10s %10s\n", "deflater", "MB/s 1", "MB/s all", "bytes", "size/ld1",
                "time/ld1 1", "time/ld1 all");
    for (const Deflater& deflater : Deflaters(input->samples16)) {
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

int HashOnly(const std::string& path) {
  Input input;
  input.name = "four_waves_8bit_4096";
  input.rowBytes = 4097;
  if (std::ifstream file{path, std::ios::binary}) {
    input.rows.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } else {
    input = Gray8Input(true, 4096);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.rows.data()),
                                                static_cast<std::streamsize>(input.rows.size()));
  }
  __builtin_cpu_init();
  std::printf("processor: sse4.2 %d, avx %d, avx2 %d, avx512f %d\n", !!__builtin_cpu_supports("sse4.2"),
              !!__builtin_cpu_supports("avx"), !!__builtin_cpu_supports("avx2"), !!__builtin_cpu_supports("avx512f"));
  std::printf("input     %10zu bytes  fnv1a %016llx\n", input.rows.size(),
              static_cast<unsigned long long>(Fnv1a(input.rows)));
  for (const Deflater& deflater : Deflaters(false)) {
    if (deflater.name == "ld6") continue;
    PinIgzip(deflater.pinned);
    const Bytes stream = Deflate(input, deflater, 1);
    CheckInflates(input, stream, deflater.name);
    std::printf("%-11s %10zu bytes  fnv1a %016llx\n", deflater.name.c_str(), stream.size(),
                static_cast<unsigned long long>(Fnv1a(stream)));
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
  std::vector<int> threadCounts{1};
  if (cores > 1) threadCounts.push_back(cores);
  for (const auto& input : inputs)
    for (const int threads : threadCounts)
      for (const Deflater& deflater : Deflaters(input->samples16))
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
