// Animated PNGs of up to 8 frames, written whole and a frame at a time. Debian's libpng knows nothing of
// animation, so it reads the default image (frame 0, the IDAT); the chunks are then walked here, every CRC
// checked, the control chunks and sequence numbers with them, and each frame's image data, joined from its
// fdAT chunks, put behind the file's header as a still PNG of its own for libpng to read.
#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/png_cases.h"
#include "fuzz/png_decode.h"
#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/png/animated_png.h"

namespace fuzzing {
namespace {

// Rates a loop is written at: whole ones, met exactly, and fractions no 16-bit delay meets.
constexpr std::array<double, 8> kRates = {30, 24, 1, 29.97, 0.5, 60, 1000, 7.3};

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

std::uint32_t BigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<Chunk> ChunksOf(const QByteArray& png, const std::string& what) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.constData());
  const auto size = static_cast<std::size_t>(png.size());
  Require(size >= 8 && png.startsWith("\x89PNG\r\n\x1A\n"), what + ": no PNG signature");
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at < size;) {
    Require(size - at >= 12, what + ": a chunk is cut short at byte " + std::to_string(at));
    const std::uint32_t length = BigEndian(bytes + at);
    Require(length <= size - at - 12, what + ": a chunk runs past the end at byte " + std::to_string(at));
    const std::uint8_t* typeAndData = bytes + at + 4;
    const auto crc = static_cast<std::uint32_t>(crc32(0, typeAndData, 4 + length));
    Require(crc == BigEndian(typeAndData + 4 + length), what + ": a bad CRC at byte " + std::to_string(at));
    chunks.push_back({std::string(reinterpret_cast<const char*>(typeAndData), 4),
                      std::vector<std::uint8_t>(typeAndData + 4, typeAndData + 4 + length)});
    at += 12 + length;
  }
  return chunks;
}

void PutChunk(std::vector<std::uint8_t>& png, const std::string& type, const std::vector<std::uint8_t>& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// Frame `frame` as a still PNG: the file's IHDR, then the frame's zlib stream as one IDAT.
std::vector<std::uint8_t> StillPng(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", stream);
  PutChunk(png, "IEND", {});
  return png;
}

void RequireFrames(const QByteArray& apng, const std::vector<PngPicture>& frames, double rate,
                   const std::string& settingsText, const std::string& what) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apng.constData());
  RequireSame(DecodePng(bytes, static_cast<std::size_t>(apng.size()), what + ", default image"), frames[0],
              settingsText, what + ", default image");

  const std::vector<Chunk> chunks = ChunksOf(apng, what);
  Require(!chunks.empty() && chunks.front().type == "IHDR" && chunks.back().type == "IEND",
          what + ": not IHDR first and IEND last");
  const ApngFrameDelay delay = ApngFrameDelayFor(rate);
  std::uint32_t sequence = 0;
  bool loopControl = false;
  std::vector<std::vector<std::uint8_t>> streams;
  for (const Chunk& chunk : chunks) {
    const std::vector<std::uint8_t>& d = chunk.data;
    if (chunk.type == "acTL") {
      Require(!loopControl && streams.empty() && d.size() == 8, what + ": acTL misplaced or of the wrong size");
      Require(BigEndian(d.data()) == frames.size() && BigEndian(d.data() + 4) == 0,
              what + ": acTL announces " + std::to_string(BigEndian(d.data())) + " frames, played " +
                  std::to_string(BigEndian(d.data() + 4)) + " times");
      loopControl = true;
    } else if (chunk.type == "fcTL") {
      Require(loopControl && d.size() == 26, what + ": fcTL before acTL or of the wrong size");
      Require(BigEndian(d.data()) == sequence++, what + ": fcTL out of sequence");
      const PngPicture& first = frames[0];
      Require(BigEndian(d.data() + 4) == static_cast<std::uint32_t>(first.width) &&
                  BigEndian(d.data() + 8) == static_cast<std::uint32_t>(first.height) && BigEndian(d.data() + 12) == 0 &&
                  BigEndian(d.data() + 16) == 0,
              what + ": a frame that does not cover the picture");
      Require((d[20] << 8 | d[21]) == delay.delayNumerator && (d[22] << 8 | d[23]) == delay.delayDenominator,
              what + ": a frame's delay is not the rate's");
      // With alpha in the samples, only a frame that replaces the one before shows its own samples.
      Require(d[24] == 0 && d[25] == 0, what + ": a frame disposed or blended");
      streams.emplace_back();
    } else if (chunk.type == "IDAT") {
      Require(streams.size() == 1, what + ": IDAT is not frame 0's");
      streams.back().insert(streams.back().end(), d.begin(), d.end());
    } else if (chunk.type == "fdAT") {
      Require(streams.size() > 1 && d.size() >= 4, what + ": fdAT before its fcTL or too short");
      Require(BigEndian(d.data()) == sequence++, what + ": fdAT out of sequence");
      streams.back().insert(streams.back().end(), d.begin() + 4, d.end());
    }
  }
  Require(streams.size() == frames.size(), what + ": " + std::to_string(streams.size()) + " frames in the file");
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::string frame = what + ", frame " + std::to_string(f);
    const std::vector<std::uint8_t> still = StillPng(chunks.front().data, streams[f]);
    RequireSame(DecodePng(still.data(), still.size(), frame), frames[f], {}, frame);
  }
}

}  // namespace

void AnimatedPngRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  const int frameCount = c.Between(1, 8);
  const double rate = kRates[c.Byte() % kRates.size()];
  const PngPixels pixels = PixelsOf(c);
  PngTuning tuning;
  tuning.rowsPerBlock = c.Between(0, 16);
  tuning.forSpeed = c.Flag();
  tuning.threads = 1;  // WritePng's round trip holds the threads to the same bytes
  const std::string settingsText = c.Text();
  int width = 0, height = 0;
  PngSizeOf(c, pixels, std::size_t{1} << 14, width, height);
  std::vector<PngPicture> frames;
  for (int f = 0; f < frameCount; ++f) frames.push_back(PngPictureOf(c, width, height, pixels));

  const std::string what = "an animated PNG of " + std::to_string(frameCount) + " frames in blocks of " +
                           std::to_string(tuning.rowsPerBlock) + " rows" + (tuning.forSpeed ? ", for speed" : "");
  QByteArray whole;
  {
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    WriteAnimatedPng(frameCount, rate, [&](int f) { return frames[static_cast<std::size_t>(f)].Rows(); }, settingsText,
                     buffer, nullptr, tuning);
  }
  RequireFrames(whole, frames, rate, settingsText, what);

  // A frame at a time, as a loop's frames are written from its workers: the same bytes.
  QByteArray framed;
  {
    QBuffer buffer(&framed);
    buffer.open(QIODevice::WriteOnly);
    AnimatedPngWriter writer(frameCount, rate, settingsText, buffer);
    for (const PngPicture& frame : frames) writer.Write(EncodeApngFrame(frame.Rows(), tuning));
    writer.Finish();
  }
  Require(framed == whole, what + ": written a frame at a time, other bytes");
}

}  // namespace fuzzing
