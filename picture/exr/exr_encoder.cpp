#include "picture/exr/exr_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <QIODevice>

#include "deflate/libdeflate_compressor.h"
#include "deflate/run_deflate.h"
#include "picture/device_write.h"
#include "picture/exr/exr_block.h"
#include "picture/picture_file_error.h"
#include "work/pieces_in_order.h"

namespace {

constexpr int kBlockRows = exr_block::kRows;
// Samples a piece of blocks holds before compression, as the TIFF strips do: enough work for a thread
// between two handovers, little enough that a cancel is answered quickly and little memory is held. A
// wider block is a piece by itself.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// libdeflate's level. Float heights hardly compress, their low bytes being noise: at 8192 x 8192 on the
// benchmark's scenes ZIP takes 1 to 3.5 % off a still picture's 256 MiB of samples, a sixth to a fifth off a
// tile's. There, on 2 cores, level 1 writes a file in 1.35 to 1.45 s; levels 2 and 4 take 0.15 to 0.5 s
// more and level 6 0.3 to 0.65 s more, for files at most 0.35 % smaller. Level 1's files are within 0.4 %
// of those the OpenEXR library wrote (zlib at level 6, on its own threads) in 3.5 to 4.5 s.
constexpr int kDeflateLevel = 1;
// Float heights hardly compress where they vary: a still picture's blocks shrink by 1 to 4 %, for as much
// time as the rest of the write. A large block is first tried on a slice of each half of its prepared
// bytes (the low and the high bytes of its samples), and kept raw, as a reader takes a block that did not
// shrink, unless the trial saves at least kLeastSaving of them; a tile's faded rows, which shrink to
// little, are compressed. At 8192 x 8192 this writes a still picture's file in a fraction of the time for a
// file a few per cent larger.
using exr_block::kTrialSliceBytes;
constexpr double kLeastSaving = 0.05;
// For speed (a loop's frames), a smaller block is tried as well, on slices of a sixteenth of it, unless
// the slices are mostly runs (a tile's faded rows, which deflate shrinks to little): on the four-wave loop
// (64 frames at 1024, blocks of 64 KiB), whole command, same run, 1.44 s before and 0.52 s after, files
// 1.5 % larger; the rain loop's files came out the same.
constexpr std::size_t kSpeedTrialShare = 16;
// For speed, a smaller block whose slices are three quarters runs or more (still water between rain's
// rings) is deflated at level 2, as level 1 finds long runs slowly: on the rain loop (64 frames at 1024),
// whole command, same run, 0.76 of the processor time, files 0.04 % larger.
constexpr int kDeflateLevelForRuns = 2;

// Appends the file's little-endian fields.
class Bytes {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void UInt32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  void Int32(std::int32_t value) { UInt32(static_cast<std::uint32_t>(value)); }
  void Float(float value) { UInt32(std::bit_cast<std::uint32_t>(value)); }
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // A name or a type: its bytes and a 0.
  void Text(std::string_view text) {
    Append(text);
    Byte(0);
  }
  void Attribute(std::string_view name, std::string_view type, std::string_view value) {
    Text(name);
    Text(type);
    Int32(static_cast<std::int32_t>(value.size()));
    Append(value);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The magic number, the version (2, no flags: one scan-line part, short names) and the header, up to and
// including the 0 that ends it. The attributes go in the order of their names, as the OpenEXR library
// writes them (it keeps them in a map by name), so the header is the one the library wrote before.
std::string ExrHeader(int width, int height, std::span<const std::string_view> names, std::string_view settingsText) {
  Bytes file;
  file.UInt32(20000630);
  file.UInt32(2);

  Bytes channels;  // each: FLOAT (2), not perceptually linear, 3 reserved bytes, sampled every pixel
  for (const std::string_view name : names) {
    channels.Text(name);
    channels.Int32(2);
    channels.UInt32(0);
    channels.Int32(1);
    channels.Int32(1);
  }
  channels.Byte(0);  // the end of the list
  Bytes window;      // the whole picture, corners inclusive
  window.Int32(0);
  window.Int32(0);
  window.Int32(width - 1);
  window.Int32(height - 1);
  Bytes zip;  // ZIP_COMPRESSION
  zip.Byte(3);
  Bytes increasingY;  // INCREASING_Y: rows top down
  increasingY.Byte(0);
  Bytes one;
  one.Float(1.0f);
  Bytes centre;
  centre.Float(0.0f);
  centre.Float(0.0f);

  file.Attribute("channels", "chlist", channels.bytes());
  file.Attribute("compression", "compression", zip.bytes());
  file.Attribute("dataWindow", "box2i", window.bytes());
  file.Attribute("displayWindow", "box2i", window.bytes());
  file.Attribute("lineOrder", "lineOrder", increasingY.bytes());
  file.Attribute("pixelAspectRatio", "float", one.bytes());
  static_assert(std::string_view(kExrSettingsAttribute) > "pixelAspectRatio" &&
                std::string_view(kExrSettingsAttribute) < "screenWindowCenter");
  if (!settingsText.empty()) file.Attribute(kExrSettingsAttribute, "string", settingsText);
  file.Attribute("screenWindowCenter", "v2f", centre.bytes());
  file.Attribute("screenWindowWidth", "float", one.bytes());
  file.Byte(0);
  return file.bytes();
}

void PutLittleEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What one thread needs to make blocks: the prepared bytes of a block and a compressor.
class BlockMaker {
 public:
  BlockMaker(std::size_t blockBytes, bool forSpeed)
      : forSpeed_(forSpeed),
        prepared_(blockBytes),
        compressor_(NewLibdeflateCompressor(kDeflateLevel)),
        runsCompressor_(forSpeed ? NewLibdeflateCompressor(kDeflateLevelForRuns) : nullptr) {}
  BlockMaker(const BlockMaker&) = delete;
  BlockMaker& operator=(const BlockMaker&) = delete;

  // Appends the block of rows from `y` on, `count` samples in all, as the file holds it (y, the size of
  // the data, the data), and returns its length.
  std::size_t Append(const float* samples, std::size_t count, int y, work::Piece& out) {
    const std::size_t raw = sizeof(float) * count;
    exr_block::Prepare(samples, count, prepared_.data());
    const std::size_t at = out.size();
    // Compressed data is kept only when it is smaller than the samples themselves: a reader takes a block
    // of the full size for uncompressed. libdeflate gives up (0) when the data does not fit.
    std::size_t size = 0;
    const Coding coding = CodingFor(raw);
    switch (coding) {
      case Coding::Deflate:
      case Coding::DeflateRuns:
        out.resize(at + 8 + raw - 1);
        size = libdeflate_zlib_compress((coding == Coding::Deflate ? compressor_ : runsCompressor_).get(),
                                        prepared_.data(), raw, out.data() + at + 8, raw - 1);
        break;
      case Coding::Runs:
        out.resize(at + 8);
        run_deflate::AppendZlib(prepared_.data(), raw, out);
        size = out.size() - (at + 8) < raw ? out.size() - (at + 8) : 0;
        break;
      case Coding::None: break;
    }
    if (size == 0) {
      size = raw;
      out.resize(at + 8 + raw);
      for (std::size_t i = 0; i < count; ++i)
        PutLittleEndian(out.data() + at + 8 + 4 * i, std::bit_cast<std::uint32_t>(samples[i]), 4);
    } else {
      out.resize(at + 8 + size);
    }
    PutLittleEndian(out.data() + at, static_cast<std::uint32_t>(y), 4);
    PutLittleEndian(out.data() + at + 4, size, 4);
    return 8 + size;
  }

 private:
  // DeflateRuns: deflated at kDeflateLevelForRuns.
  enum class Coding { None, Deflate, DeflateRuns, Runs };

  // How to compress the `raw` prepared bytes: a small block is deflated; a large one as the trial on the
  // first slice of each half says: not at all unless deflate saves kLeastSaving, then as runs and stored
  // bytes if they come close to deflate (run_deflate.h). For speed a small block is tried too, on smaller
  // slices, and deflated unless the trial finds it not worth it; at kDeflateLevelForRuns where the slices
  // are mostly runs.
  Coding CodingFor(std::size_t raw) {
    if (raw >= exr_block::kTriedBytes) return Tried(raw, kTrialSliceBytes, true);
    if (!forSpeed_ || raw < kSpeedTrialShare * 2) return Coding::Deflate;
    return Tried(raw, raw / kSpeedTrialShare, false);
  }

  Coding Tried(std::size_t raw, std::size_t sliceBytes, bool mayRun) {
    const auto slices = exr_block::TrialSlices(raw);
    if (!mayRun) {
      std::size_t runs = 0;
      for (const std::size_t from : slices) runs += run_deflate::RunBytes(prepared_.data() + from, sliceBytes);
      if (run_deflate::MostlyRuns(runs, slices.size() * sliceBytes)) return Coding::DeflateRuns;
      if (runs >= sliceBytes) return Coding::Deflate;  // half of the slices or more are runs
    }
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), sliceBytes);
    trial_.resize(bound);
    std::size_t deflated = 0;
    std::size_t runs = 0;
    for (const std::size_t from : slices) {
      const std::uint8_t* slice = prepared_.data() + from;
      deflated += libdeflate_zlib_compress(compressor_.get(), slice, sliceBytes, trial_.data(), bound);
      if (mayRun) runs += sliceBytes - run_deflate::RunBytes(slice, sliceBytes);
    }
    if (static_cast<double>(deflated) > (1 - kLeastSaving) * static_cast<double>(2 * sliceBytes)) return Coding::None;
    return mayRun && run_deflate::RunsComeClose(runs, deflated) ? Coding::Runs : Coding::Deflate;
  }

  bool forSpeed_;
  std::vector<std::uint8_t> prepared_;
  std::vector<std::uint8_t> trial_;
  LibdeflateCompressor compressor_;
  LibdeflateCompressor runsCompressor_;  // for speed, on blocks of runs
};

void Seek(QIODevice& device, qint64 position) {
  if (!device.seek(position)) throw WriteFailure(device.errorString().toStdString());
}

}  // namespace

void WriteFloatExr(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                   const work::ProgressObserver* observer, bool forSpeed) {
  static constexpr std::string_view kHeight[] = {"Y"};
  WriteFloatExr(rows, kHeight, settingsText, device, observer, forSpeed);
}

void WriteFloatExr(SampleRows<float> rows, std::span<const std::string_view> channels, std::string_view settingsText,
                   QIODevice& device, const work::ProgressObserver* observer, bool forSpeed) {
  // A line of the file is every channel's samples of a row, one channel after the other: the caller's row.
  const int width = rows.width;
  const int height = rows.height;
  if (channels.empty() || !std::is_sorted(channels.begin(), channels.end()) ||
      width % static_cast<int>(channels.size()) != 0)
    throw std::logic_error("an EXR's channels are named in order and share its rows evenly");
  const int pixels = width / static_cast<int>(channels.size());
  if (pixels <= 0 || height <= 0)
    throw PictureFileError("The EXR encoder failed: an EXR file cannot hold an empty picture (" +
                           std::to_string(pixels) + " x " + std::to_string(height) + ")");
  if (device.isSequential()) throw PictureFileError("The EXR encoder failed: it needs a device it can seek on");
  // A block's size and an attribute's are 32-bit signed fields.
  constexpr auto kLargestField = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  const std::size_t blockBytes = sizeof(float) * static_cast<std::size_t>(width) * kBlockRows;
  if (blockBytes > kLargestField)
    throw PictureFileError("The EXR encoder failed: rows of " + std::to_string(width) +
                           " samples are too long for its blocks");
  if (settingsText.size() > kLargestField)
    throw PictureFileError("The EXR encoder failed: the settings text is too long for an attribute");

  const int blocks = (height - 1) / kBlockRows + 1;
  const int blocksPerPiece =
      static_cast<int>(std::clamp<std::size_t>(kPieceBytes / blockBytes, 1, static_cast<std::size_t>(blocks)));
  const int pieces = (blocks - 1) / blocksPerPiece + 1;

  // The offsets are file positions, counted from where the device stands, as the library counted them.
  const qint64 start = device.pos();
  const std::string header = ExrHeader(pixels, height, channels, settingsText);
  WriteAll(device, header.data(), static_cast<qint64>(header.size()));
  // The table of block offsets, written once the blocks are: zeros until then.
  const qint64 tableAt = start + static_cast<qint64>(header.size());
  std::vector<std::uint8_t> table(8 * static_cast<std::size_t>(blocks), 0);
  WriteAll(device, table.data(), static_cast<qint64>(table.size()));
  std::uint64_t position = static_cast<std::uint64_t>(tableAt) + table.size();

  const int threads = work::ThreadsForPieces(pieces);
  std::vector<std::unique_ptr<BlockMaker>> makers;
  for (int i = 0; i < threads; ++i) makers.push_back(std::make_unique<BlockMaker>(blockBytes, forSpeed));
  // Each block's length, set by the thread that makes it, read once its piece is taken.
  std::vector<std::size_t> lengths(static_cast<std::size_t>(blocks));
  const auto firstBlock = [&](int piece) { return piece * blocksPerPiece; };
  const auto endBlock = [&](int piece) { return std::min(blocks, (piece + 1) * blocksPerPiece); };
  work::MakePiecesInOrder(
      pieces, threads,
      [&](int worker, int index, work::Piece& piece) {
        for (int block = firstBlock(index); block < endBlock(index); ++block) {
          const int y = block * kBlockRows;
          const auto count =
              static_cast<std::size_t>(std::min(kBlockRows, height - y)) * static_cast<std::size_t>(width);
          BlockMaker& maker = *makers[static_cast<std::size_t>(worker)];
          lengths[static_cast<std::size_t>(block)] = maker.Append(rows.row(y), count, y, piece);
        }
      },
      [&](int index, work::Piece& piece) {
        if (observer && observer->CancelRequested()) throw work::Cancelled();
        WriteAll(device, piece.data(), static_cast<qint64>(piece.size()));
        for (int block = firstBlock(index); block < endBlock(index); ++block) {
          PutLittleEndian(table.data() + 8 * static_cast<std::size_t>(block), position, 8);
          position += lengths[static_cast<std::size_t>(block)];
        }
        const std::int64_t rowsDone = std::min<std::int64_t>(height, std::int64_t{endBlock(index)} * kBlockRows);
        if (observer) observer->Progress(rowsDone, height);
      });
  Seek(device, tableAt);
  WriteAll(device, table.data(), static_cast<qint64>(table.size()));
  Seek(device, static_cast<qint64>(position));
}

namespace {

[[noreturn]] void CannotRead(const std::string& why) { throw PictureFileError("The EXR file cannot be read: " + why); }

QByteArray ReadHeaderBytes(QIODevice& device, qint64 size) {
  const QByteArray bytes = device.read(size);
  if (bytes.size() != size) CannotRead("it ends inside its header");
  return bytes;
}

std::uint32_t LittleEndian32(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A name in the header: up to `longest` bytes and a 0; empty for the 0 that ends the header.
std::string ReadHeaderName(QIODevice& device, int longest) {
  std::string name;
  for (;;) {
    const char c = ReadHeaderBytes(device, 1)[0];
    if (c == 0) return name;
    if (static_cast<int>(name.size()) == longest) CannotRead("a name in its header is too long");
    name += c;
  }
}

}  // namespace

std::optional<std::string> ReadExrSettingsText(QIODevice& device) {
  // The header is read here, not by OpenEXR: the library sets aside what the header says before it reads
  // it (an attribute's declared size, a line offset for every row of the data window), so a crafted file
  // of a few hundred bytes could take gigabytes and seconds before it was found too short. Here a size is
  // believed only when the file holds it.
  const QByteArray start = ReadHeaderBytes(device, 8);
  if (LittleEndian32(start, 0) != 20000630) CannotRead("it does not start as an EXR file does");
  const std::uint32_t version = LittleEndian32(start, 4);
  if ((version & 0xFFu) != 2) CannotRead("its version is not 2");
  // Names of up to 255 bytes when the file says so, else of up to 31. A file of several parts starts with
  // the first part's header all the same.
  const int longest = (version & 0x400u) != 0 ? 255 : 31;
  // A settings text is a few kilobytes: a size beyond this is a damaged file, not worth the memory.
  constexpr qint64 kLargestText = qint64{64} << 20;
  for (;;) {
    const std::string name = ReadHeaderName(device, longest);
    if (name.empty()) return std::nullopt;
    const std::string type = ReadHeaderName(device, longest);
    const auto size = static_cast<std::int32_t>(LittleEndian32(ReadHeaderBytes(device, 4), 0));
    const bool known = !device.isSequential();
    if (size < 0 || (known && size > device.size() - device.pos())) CannotRead("an attribute is larger than the file");
    if (name == kExrSettingsAttribute && type == "string") {
      if (size > kLargestText) CannotRead("its settings text is too large");
      return ReadHeaderBytes(device, size).toStdString();
    }
    if (device.skip(size) != size) CannotRead("it ends inside its header");
  }
}
