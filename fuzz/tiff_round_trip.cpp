// The TIFF writer's 8-bit, 16-bit and float pictures, read back by libtiff: rows up to 8192 samples (float
// rows from 4096 on are deflated in halves, by runs and by samples) and up to 512 KiB of samples, which
// makes up to three strips, deflated on several threads. The program's own reader of the settings must
// find the description libtiff finds.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "heightfield/gray_picture.h"
#include "picture/tiff/tiff_encoder.h"

namespace fuzzing {
namespace {

// The handle libtiff gives back to each callback: bytes it does not own, the position Read and
// Seek share, and the first message reported.
struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::string problem;
};

tmsize_t Read(thandle_t handle, void* out, tmsize_t size) {
  auto& s = *static_cast<Source*>(handle);
  // A Seek may leave the position past the end, so it is clamped before the unsigned subtraction:
  // at 90 of 100 bytes a request for 20 yields 10, at 120 it yields 0.
  const std::size_t n = std::min(static_cast<std::size_t>(size), s.size - std::min(s.at, s.size));
  std::memcpy(out, s.data + s.at, n);
  s.at += n;
  return static_cast<tmsize_t>(n);
}
// The file is opened for reading, so a write is answered with failure.
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
  auto& s = *static_cast<Source*>(handle);
  const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.at : s.size;
  // toff_t is unsigned, so a negative offset would arrive as a huge value, and the sum wraps round
  // to the position meant.
  s.at = static_cast<std::size_t>(base + offset);
  return s.at;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<Source*>(handle)->size; }
// Zero says that no mapping is available, which leaves Read as the way to the bytes.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}
// Serves errors and warnings alike and keeps the first, cut to 511 characters. Returning 1 tells
// libtiff the message is handled, so its global handlers are not called as well.
int Error(TIFF*, void* source, const char* module, const char* format, va_list args) {
  auto& s = *static_cast<Source*>(source);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (s.problem.empty()) s.problem = std::string(module ? module : "") + ": " + text;
  return 1;
}

struct Closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Checks the tags first, then the description, then the samples, because the strips can only be
// compared once their size and type are known to match `samples`.
template <class Sample>
void RequireRead(const QByteArray& file, int width, int height, const std::vector<Sample>& samples,
                 std::uint16_t sampleFormat, const std::string& settingsText, const std::string& what) {
  // Declared before `tiff` so that it is destroyed after it: TIFFClose still calls back with this
  // handle.
  Source source{reinterpret_cast<const std::uint8_t*>(file.constData()), static_cast<std::size_t>(file.size()), 0, {}};
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Error, &source);
  const std::unique_ptr<TIFF, Closer> tiff(
      TIFFClientOpenExt("round trip", "rm", &source, Read, NoWrite, Seek, Close, Size, NoMap, NoUnmap, options.get()));
  Require(tiff != nullptr, what + ": libtiff cannot open it: " + source.problem);
  TIFF* t = tiff.get();
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, perPixel = 0, photometric = 0;
  // TIFFGetField is variadic and writes through plain pointers, so each variable must have its
  // tag's exact type: 32 bits for the sides, 16 for the others.
  Require(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) &&
              TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits) && TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &perPixel) &&
              TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric),
          what + ": a tag is missing");
  // A file without the SampleFormat tag holds unsigned integers by default, so its absence is no
  // failure for the integer depths.
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  Require(w == static_cast<std::uint32_t>(width) && h == static_cast<std::uint32_t>(height),
          what + ": read back as " + std::to_string(w) + " x " + std::to_string(h));
  Require(bits == 8 * sizeof(Sample) && format == sampleFormat && perPixel == 1 && photometric == PHOTOMETRIC_MINISBLACK,
          what + ": read back as " + std::to_string(bits) + " bits, format " + std::to_string(format) + ", " +
              std::to_string(perPixel) + " samples a pixel, photometric " + std::to_string(photometric));
  char* description = nullptr;
  const bool described = TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description) && description;
  // An empty settings text must leave no description at all, not an empty one.
  Require(settingsText.empty() ? !described : described && settingsText == description,
          what + ": the image description is not the settings text");
  // The program's own reader of the description agrees with libtiff.
  QBuffer device;
  // setData has no effect on an open QBuffer, so it comes before open.
  device.setData(file);
  device.open(QIODevice::ReadOnly);
  Require(ReadTiffSettingsText(device) == (settingsText.empty() ? std::nullopt : std::optional(settingsText)),
          what + ": ReadTiffSettingsText read another text");

  std::vector<Sample> read(samples.size());
  auto* out = reinterpret_cast<std::uint8_t*>(read.data());
  const std::size_t total = read.size() * sizeof(Sample);
  std::size_t at = 0;
  for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(t); ++strip) {
    // Strips are decoded end to end into one buffer, each offered only the room left, so a strip
    // too many gets none and fails the next check.
    const tmsize_t got = TIFFReadEncodedStrip(t, strip, out + at, static_cast<tmsize_t>(total - at));
    Require(got > 0, what + ": strip " + std::to_string(strip) + " cannot be read: " + source.problem);
    at += static_cast<std::size_t>(got);
  }
  // Warnings land in `problem` too, so a file that decodes in full still fails here if libtiff
  // complained.
  Require(at == total && source.problem.empty(),
          what + ": " + std::to_string(at) + " of " + std::to_string(total) + " bytes read " + source.problem);
  // Bits, not values: every float, NaNs and negative zero among them, must come back as it went.
  const auto differ = std::mismatch(out, out + total, reinterpret_cast<const std::uint8_t*>(samples.data()));
  // The offset counts bytes, not samples: byte 10 of a float picture lies in sample 2.
  Require(differ.first == out + total, what + ": the samples differ from byte " + std::to_string(differ.first - out));
}

template <class Sample>
std::vector<Sample> SamplesOf(WriterCase& c, int& width, int& height) {
  constexpr std::size_t kLargestBytes = std::size_t{512} << 10;
  // The limit is in bytes, so wider samples allow fewer rows: at 8192 across, 64 rows of 8-bit
  // samples but 16 of floats.
  c.Size(64, 8192, kLargestBytes / sizeof(Sample), width, height);
  return c.Samples<Sample>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

std::string SizeText(int width, int height) {
  return " of " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

void TiffRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  // The depth, and whether the strips are made for speed (a loop's).
  const int chosen = c.Byte();
  // A first byte of 5 gives depth 2 (float) and 5 / 3 = 1, which is odd, so for speed. Bytes 1 and
  // 4 give the same 16-bit case, as that writer is not passed the choice.
  const int depth = chosen % 3;
  const bool forSpeed = (chosen / 3) % 2 != 0;
  const std::string speed = forSpeed ? ", for speed" : "";
  const std::string settingsText = c.Text();
  int width = 0, height = 0;
  QByteArray file;
  // The buffer writes straight into `file`, which RequireRead then takes as the finished picture.
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadWrite);
  if (depth == 0) {
    const std::vector<std::uint8_t> samples = SamplesOf<std::uint8_t>(c, width, height);
    heightfield::GrayPicture picture(width, height, 0);
    std::copy(samples.begin(), samples.end(), picture.data());
    WriteGrayTiff(picture, settingsText, buffer, nullptr, forSpeed);
    RequireRead(file, width, height, samples, SAMPLEFORMAT_UINT, settingsText, "an 8-bit TIFF" + SizeText(width, height) + speed);
  } else if (depth == 1) {
    const std::vector<std::uint16_t> samples = SamplesOf<std::uint16_t>(c, width, height);
    WriteGray16Tiff({width, height, samples.data()}, settingsText, buffer);
    RequireRead(file, width, height, samples, SAMPLEFORMAT_UINT, settingsText, "a 16-bit TIFF" + SizeText(width, height));
  } else {
    const std::vector<float> samples = SamplesOf<float>(c, width, height);
    WriteFloatTiff({width, height, samples.data()}, settingsText, buffer, nullptr, forSpeed);
    RequireRead(file, width, height, samples, SAMPLEFORMAT_IEEEFP, settingsText, "a float TIFF" + SizeText(width, height) + speed);
  }
}

}  // namespace fuzzing
