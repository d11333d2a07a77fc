#include "deflate/joinable_deflater.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "deflate/deflate_error.h"

namespace {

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

}  // namespace

JoinableDeflater::JoinableDeflater(int level, std::string failurePrefix)
    : level_(level), failurePrefix_(std::move(failurePrefix)), compressor_(KeptCompressors::Take(level)) {
  if (!compressor_) Fail("libdeflate could not start");
}

JoinableDeflater::~JoinableDeflater() { KeptCompressors::Give(level_, compressor_); }

void JoinableDeflater::Fail(const std::string& why) const { throw DeflateError(failurePrefix_ + why); }

void JoinableDeflater::Compress(const std::uint8_t* data, std::size_t size, bool last, std::vector<std::uint8_t>& out) {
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
