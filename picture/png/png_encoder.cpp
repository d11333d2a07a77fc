/*
 * Builds PNG files chunk by chunk and finds the settings text in them again. Writing runs from
 * WriteHead, which checks the rows and puts out signature, IHDR and optional iTXt, through the
 * image stream's pieces, each wrapped as an IDAT, to the closing IEND; the png_stream helpers also
 * serve the animated writer. Reading walks the chunk headers, stops at the first settings chunk,
 * checks its CRC and decodes the text by chunk type. Writing reports trouble by throwing, reading
 * by returning nothing.
 */
#include "picture/png/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <QIODevice>

#include "picture/device_write.h"
#include "picture/picture_file_error.h"
#include "picture/png/png_stream.h"

namespace {

using png_stream::Bytes;
using png_stream::Fail;
using png_stream::PutBigEndian;
using png_stream::WriteChunk;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kLargestChunk = 0x7FFFFFFFu;

std::uint32_t GetBigEndian(const std::uint8_t* bytes) {
  // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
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

// The prefix goes between type and data as part of the chunk, so an fdAT's sequence number can
// precede the image data without copying both into one buffer. Length and CRC cover prefix and
// data together.
void WriteChunk(QIODevice& device, const char (&type)[5], const std::uint8_t* data, std::size_t size,
                const std::uint8_t* prefix, std::size_t prefixSize) {
  // Subtracting keeps a huge size from wrapping the sum. With a 4-byte prefix the data may be at
  // most 2147483643 bytes.
  if (size > kLargestChunk - prefixSize)
    Fail("a chunk of " + std::to_string(prefixSize + size) + " bytes is larger than a PNG chunk can be");
  Bytes head;
  PutBigEndian(head, static_cast<std::uint32_t>(prefixSize + size));
  head.insert(head.end(), type, type + 4);
  // The CRC starts at the type, 4 bytes into the head, because PNG leaves the length field out of
  // it. Type, prefix and data must be fed in the order they are written.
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

Bytes HeaderChunkData(const PngRows& rows) {
  Bytes data;
  PutBigEndian(data, static_cast<std::uint32_t>(rows.width));
  PutBigEndian(data, static_cast<std::uint32_t>(rows.height));
  // Bits per sample, not per pixel: Rgba16 gives 16 here and colour type 6 below, Rgb8 gives 8 and
  // 2.
  data.push_back(rows.pixels == PngPixels::Gray16 || rows.pixels == PngPixels::Rgba16 ? 16 : 8);
  // Colour type: gray, truecolour, or truecolour with alpha.
  data.push_back(rows.pixels == PngPixels::Rgb8 ? 2 : rows.pixels == PngPixels::Rgba8 || rows.pixels == PngPixels::Rgba16 ? 6 : 0);
  data.push_back(0);                                       // deflate
  data.push_back(0);                                       // the five adaptive filters
  data.push_back(0);                                       // not interlaced
  return data;
}

// The text starts after the keyword and five 0 bytes. ChunkText relies on this layout, and since
// the result is never empty, WriteHead can take empty data to mean no chunk.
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

// ---- reading ------------------------------------------------------------------------------------------

bool ReadExactly(QIODevice& device, std::uint8_t* out, qint64 size) {
  // A device may hand over fewer bytes than asked, so reads are repeated until the size is met. A
  // read of nothing waits up to 30 seconds for more; an error or a wait in vain counts as the end.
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
    // Checked before each growth, so a small stream that unpacks without end stops here with Z_OK
    // and is refused below.
    if (text.size() >= kLargest) break;
    const std::size_t had = text.size();
    // The buffer starts at 4096 bytes and then doubles: a text of 10000 bytes takes rounds ending
    // at 4096, 8192 and 10000, the last trimmed from 16384 to what inflate filled.
    text.resize(had + std::max<std::size_t>(4096, had));
    stream.next_out = reinterpret_cast<Bytef*>(text.data() + had);
    stream.avail_out = static_cast<uInt>(text.size() - had);
    result = inflate(&stream, Z_NO_FLUSH);
    text.resize(text.size() - stream.avail_out);
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  // Only a stream that reached its own end counts, which is also when zlib has verified the
  // checksum; a truncated one gives nothing rather than half a text.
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
      // Codes from 0x80 up take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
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
    // The byte after the keyword is the compression method, and 0, deflate, is the only one PNG
    // defines.
    if (rest.empty() || rest[0] != 0) return std::nullopt;
    auto text = Inflate(bytes + 1, rest.size() - 1);
    if (!text) return std::nullopt;
    return Latin1ToUtf8(*text);
  }
  // iTXt: compression flag, method, language tag, translated keyword, text.
  if (rest.size() < 2) return std::nullopt;
  const bool compressed = rest[0] != 0;
  if (compressed && rest[1] != 0) return std::nullopt;
  // Steps over the flag and method, then past the 0 byte ending each of the two fields. For a
  // chunk from SettingsChunkData both are empty, so the text begins at 4.
  std::size_t at = 2;
  for (int field = 0; field < 2; ++field) {
    const std::size_t end = rest.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = end + 1;
  }
  // iTXt text is UTF-8 already, so unlike the other two types it is not converted.
  if (!compressed) return std::string(rest.substr(at));
  return Inflate(bytes + at, rest.size() - at);
}

}  // namespace

namespace png_stream {

void CheckRows(const PngRows& rows) {
  if (rows.width <= 0 || rows.height <= 0)
    Fail("a PNG holds at least one pixel, and this picture is " + std::to_string(rows.width) + " x " +
         std::to_string(rows.height));
  if (!rows.fillRow) Fail("no rows were given");
}

void WriteHead(const PngRows& rows, std::string_view settingsText, QIODevice& device,
               const work::ProgressObserver* observer) {
  CheckRows(rows);  // refuses what no PNG holds before a byte is written
  const Bytes settings = settingsText.empty() ? Bytes() : SettingsChunkData(settingsText);
  // WriteChunk would refuse this as well, but only after the signature and IHDR had gone out.
  if (settings.size() > kLargestChunk) Fail("the settings text is too long for a PNG chunk");
  if (observer && observer->CancelRequested()) throw work::Cancelled();

  WriteAll(device, kSignature.data(), static_cast<qint64>(kSignature.size()));
  const Bytes header = HeaderChunkData(rows);
  WriteChunk(device, "IHDR", header.data(), header.size());
  if (!settings.empty()) WriteChunk(device, "iTXt", settings.data(), settings.size());
}


}  // namespace png_stream

void WritePng(const PngRows& rows, std::string_view settingsText, QIODevice& device,
              const work::ProgressObserver* observer, const PngTuning& tuning) {
  png_stream::WriteHead(rows, settingsText, device, observer);
  // An exception from the rows, the device or a cancel leaves from here, so a file cut short has
  // no IEND.
  png_stream::WriteImageStream(rows, tuning, {observer, 0, rows.height}, [&](const std::uint8_t* data, std::size_t size) {
    WriteChunk(device, "IDAT", data, size);
  });
  WriteChunk(device, "IEND", nullptr, 0);
}

int BytesPerPixel(PngPixels pixels) {
  switch (pixels) {
    case PngPixels::Gray8: return 1;
    case PngPixels::Gray16: return 2;
    case PngPixels::Rgb8: return 3;
    case PngPixels::Rgba8: return 4;
    case PngPixels::Rgba16: return 8;
  }
  return 1;
}

PngRows GrayPictureRows(const heightfield::GrayPicture& picture) {
  PngRows rows;
  rows.width = picture.width();
  rows.height = picture.height();
  rows.pixels = PngPixels::Gray8;
  const std::uint8_t* pixels = picture.data();
  const auto width = static_cast<std::size_t>(picture.width());
  // Holds the pixel pointer, not the picture. Rows lie back to back, so row 3 of a picture 640
  // wide starts at byte 1920; the offset is computed in size_t because it can exceed an int.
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
    // The image data may come before the settings chunk, so the search ends only at IEND, at an
    // impossible length or when the device runs out.
    if (length > kLargestChunk || type == "IEND") return std::nullopt;
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    // A chunk no longer than the keyword cannot hold it and its 0 byte; it is skipped whole, which
    // also keeps the read below inside the chunk's data.
    if (text && length > kPngSettingsKeyword.size()) {
      // The keyword and its 0 byte first: other texts are skipped without reading them.
      Bytes data(kPngSettingsKeyword.size() + 1);
      if (!ReadExactly(device, data.data(), static_cast<qint64>(data.size()))) return std::nullopt;
      if (std::memcmp(data.data(), kPngSettingsKeyword.data(), kPngSettingsKeyword.size()) == 0 && data.back() == 0) {
        // A settings text is a few kilobytes: a length beyond this is a damaged file, not worth the memory.
        if (length > (std::uint32_t{64} << 20)) return std::nullopt;
        // Room for the data and the 4 CRC bytes after it; the part already read stays in front, as
        // the CRC covers it too.
        data.resize(length + 4);
        const std::size_t got = kPngSettingsKeyword.size() + 1;
        if (!ReadExactly(device, data.data() + got, static_cast<qint64>(data.size() - got))) return std::nullopt;
        const std::uint32_t crc = ChunkCrc(head.data() + 4, data.data(), length);
        if (crc != GetBigEndian(data.data() + length)) return std::nullopt;
        const std::string_view rest(reinterpret_cast<const char*>(data.data()) + got, length - got);
        return ChunkText(type, rest);
      }
      // What remains of the chunk with its CRC: of 100 data bytes 21 are read, so 83 are skipped
      // and the next header follows.
      const qint64 left = static_cast<qint64>(length) + 4 - static_cast<qint64>(data.size());
      if (device.skip(left) != left) return std::nullopt;
      continue;
    }
    const qint64 left = static_cast<qint64>(length) + 4;
    if (device.skip(left) != left) return std::nullopt;
  }
}
