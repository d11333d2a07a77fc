// The deflaters of our own making, joined into one zlib stream as the PNG and TIFF writers join them, and
// inflated by zlib: pieces of any size from any of them, in any order, each with its own rows and lead
// bytes (the sample deflater), level (libdeflate's pieces, whose final bit the stream walk must find and
// clear) and content.
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "fuzz/zlib_inflate.h"
#include "deflate/joinable_deflater.h"
#include "deflate/run_deflate.h"
#include "deflate/sample_deflater.h"

namespace fuzzing {
namespace {

enum class Deflater { Samples, Runs, Joinable };

std::vector<std::uint8_t> PieceBytes(WriterCase& c, std::size_t size) {
  // 2-byte samples, as the sample deflater is made for, or bytes, for runs of single bytes.
  if (!c.Flag()) return c.Samples<std::uint8_t>(size);
  const std::vector<std::uint16_t> samples = c.Samples<std::uint16_t>((size + 1) / 2);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(samples[i / 2] >> (8 * (i % 2)));
  return bytes;
}

}  // namespace

void DeflateRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const int pieces = c.Between(1, 8);
  // One deflater of each kind for the whole stream, as a writer's thread keeps one from piece to piece.
  sample_deflate::SampleDeflater samples;
  std::vector<std::uint8_t> stream, all;
  run_deflate::AppendZlibHeader(stream);
  std::string made = "the stream of";
  bool finished = false;
  for (int p = 0; p < pieces; ++p) {
    const auto deflater = static_cast<Deflater>(c.Byte() % 3);
    const bool last = p == pieces - 1 && deflater != Deflater::Runs && c.Flag();
    // A large piece's length counts in 16s, up to 256 KiB: past the 65536 symbols that end the sample
    // deflater's blocks, and past a stored block's 65535 bytes.
    auto length = static_cast<std::size_t>(c.UpTo(1024, 16383));
    if (length > 1024) length *= 16;
    const std::vector<std::uint8_t> bytes = PieceBytes(c, length);
    switch (deflater) {
      case Deflater::Samples: {
        const auto rowBytes = static_cast<std::size_t>(c.Between(0, 1024));
        const auto leadBytes = static_cast<std::size_t>(c.Between(0, 3));
        samples.Compress(bytes.data(), bytes.size(), rowBytes, leadBytes, last, stream);
        made += " samples(" + std::to_string(bytes.size()) + ", rows " + std::to_string(rowBytes) + ", lead " +
                std::to_string(leadBytes) + ")";
        break;
      }
      case Deflater::Runs:
        run_deflate::AppendBlocks(bytes.data(), bytes.size(), stream);
        made += " runs(" + std::to_string(bytes.size()) + ")";
        break;
      case Deflater::Joinable: {
        const int level = c.Between(0, 12);
        JoinableDeflater(level, "deflate round trip: ").Compress(bytes.data(), bytes.size(), last, stream);
        made += " libdeflate(" + std::to_string(bytes.size()) + ", level " + std::to_string(level) + ")";
        break;
      }
    }
    all.insert(all.end(), bytes.begin(), bytes.end());
    finished = last;
  }
  if (finished) {
    const auto adler = static_cast<std::uint32_t>(adler32(1, all.data(), static_cast<uInt>(all.size())));
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  } else {
    run_deflate::AppendZlibEnd(all.data(), all.size(), stream);
  }
  RequireInflatesTo(stream, all, made + (finished ? ", the last final" : ", then an end block"));
}

}  // namespace fuzzing
