#include "picture/tiff/tiff_encoder.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <QIODevice>

#include "deflate/libdeflate_compressor.h"
#include "deflate/run_deflate.h"
#include "deflate/sample_deflater.h"
#include "picture/device_write.h"
#include "picture/picture_file_error.h"
#include "picture/tiff/tiff_predictors.h"
#include "work/pieces_in_order.h"

namespace {

// Samples a strip holds before compression: large enough that deflate finds its matches and the strip
// tables stay small, small enough that cancelling answers quickly and little memory is used.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;
// libdeflate's level. The strips are compressed here, on all cores, exactly as libtiff would compress them
// one after the other (16-bit heights and long rows of float heights aside, below), so the files are the
// bytes libtiff alone would write: gray pictures at its default (which gives libdeflate 7), as they have
// always been written, and float heights at ZIP quality 1. Full-depth heights compress far less than gray
// levels, their low bytes nearly noise, and the longer searches find little more: at 8192 x 8192 level 1
// wrote float heights in four fifths of level 4's time for files 1.3 % and 3.3 % larger (the start-up and
// four-wave scenes).
//
// 16-bit heights go to the sample deflater (sample_deflater.h), which looks for matches only where a sample
// starts: on those scenes at 8192, still and tile, it wrote them in 77 to 83 % of level 1's time, for files
// 1.3 to 3 % larger.
constexpr int kGrayDeflateLevel = 7;
constexpr int kHeightsDeflateLevel = 1;
// A loop's 8-bit frames, where the writing, not the size, is what a person waits for: libdeflate's fastest
// level. A loop's strip that is mostly runs (8-bit or float strips deflated whole) goes to level 2, as level
// 1 finds long runs slowly: on the rain loop at 1024 (64 frames of still water and rings, nine tenths of the
// predicted bytes in runs), whole commands, same run, 8-bit TIFF took 0.88 of the processor time for files
// 3.3 % smaller, float TIFF 0.85 for files 0.2 % smaller.
constexpr int kFastDeflateLevel = 1;
constexpr int kFastDeflateLevelForRuns = 2;
// Float heights in rows of at least this many samples are compressed a half row at a time (StripMaker::
// MakeInHalves): each half then holds enough bytes for deflate to do as well as on the whole strip.
constexpr int kHalvesFromWidth = 4096;
// The low half is deflated with the high one unless runs come close to deflate on a trial slice of the
// strip's first row.
constexpr std::size_t kLowTrialBytes = std::size_t{4} << 10;

// What libtiff's client procedures work on: the device, the first failure the device gave (kept here because
// an exception must not unwind through libtiff's C frames), and libtiff's own first error message.
struct TiffDevice {
  QIODevice* device;
  std::exception_ptr failure;
  std::string error;
};

TiffDevice& Io(thandle_t handle) { return *static_cast<TiffDevice*>(handle); }

tmsize_t ReadFromDevice(thandle_t handle, void* data, tmsize_t size) {
  TiffDevice& io = Io(handle);
  try {
    const qint64 read = io.device->read(static_cast<char*>(data), size);
    return read < 0 ? -1 : static_cast<tmsize_t>(read);
  } catch (...) {
    if (!io.failure) io.failure = std::current_exception();
    return -1;
  }
}

tmsize_t WriteToDevice(thandle_t handle, void* data, tmsize_t size) {
  TiffDevice& io = Io(handle);
  if (io.failure) return -1;
  try {
    WriteAll(*io.device, data, size);
    return size;
  } catch (...) {
    io.failure = std::current_exception();
    return -1;
  }
}

toff_t SeekDevice(thandle_t handle, toff_t offset, int whence) {
  TiffDevice& io = Io(handle);
  constexpr auto kFailed = static_cast<toff_t>(-1);
  try {
    qint64 base = 0;
    if (whence == SEEK_CUR) base = io.device->pos();
    if (whence == SEEK_END) base = io.device->size();
    // A backward move relative to the current position or the end arrives as a wrapped unsigned offset.
    const qint64 target = base + static_cast<qint64>(offset);
    // Past the end only a writable device can go (and fill the gap); a reader asking it is reading garbage.
    if (target < 0 || (target > io.device->size() && !io.device->isWritable())) return kFailed;
    if (!io.device->seek(target)) return kFailed;
    return static_cast<toff_t>(target);
  } catch (...) {
    if (!io.failure) io.failure = std::current_exception();
    return kFailed;
  }
}

toff_t DeviceSize(thandle_t handle) { return static_cast<toff_t>(Io(handle).device->size()); }

// The device belongs to the caller, who closes it.
int KeepDeviceOpen(thandle_t) { return 0; }
int NoMapping(thandle_t, void**, toff_t*) { return 0; }
void NoUnmapping(thandle_t, void*, toff_t) {}

int RecordError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto& io = *static_cast<TiffDevice*>(userData);
  if (io.error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    io.error = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;  // handled: nothing goes to the standard error stream
}

// Warnings (an unknown tag in a file being read, say) change nothing for us.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  // Frees the handle without writing anything more: the success path has flushed the file already, and a
  // failed or cancelled one is abandoned.
  void operator()(TIFF* tiff) const { TIFFCleanup(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle OpenTiff(TiffDevice& io, const char* mode) {
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), RecordError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  return TiffHandle(TIFFClientOpenExt("picture", mode, &io, ReadFromDevice, WriteToDevice, SeekDevice,
                                      KeepDeviceOpen, DeviceSize, NoMapping, NoUnmapping, options.get()));
}

// After a libtiff call failed: the device's own failure if it gave one, else libtiff's reason.
[[noreturn]] void ThrowTiffFailure(const TiffDevice& io, const char* what) {
  if (io.failure) std::rethrow_exception(io.failure);
  throw PictureFileError(std::string(what) + (io.error.empty() ? std::string() : ": " + io.error));
}

struct TiffLayout {
  std::uint16_t bitsPerSample;
  std::uint16_t sampleFormat;
  std::uint16_t predictor;
  // Applies the predictor to a row of `width` samples.
  void (*predictRow)(const void* samples, int width, std::uint8_t* out);
  int deflateLevel;
  // Strips deflated by the sample deflater rather than libdeflate at `deflateLevel`.
  bool samplesDeflated;
  // A loop's frames: strips mostly of runs deflated at kFastDeflateLevelForRuns; float heights' rows whose
  // low half is noise made in halves at any width.
  bool forSpeed = false;
};

// What one thread needs to make strips: the predicted rows and a compressor.
class StripMaker {
 public:
  StripMaker(std::size_t stripBytes, int level, bool forSpeed)
      : predicted_(stripBytes),
        compressor_(NewLibdeflateCompressor(level)),
        runsCompressor_(forSpeed ? NewLibdeflateCompressor(kFastDeflateLevelForRuns) : nullptr) {}
  StripMaker(const StripMaker&) = delete;
  StripMaker& operator=(const StripMaker&) = delete;

  // The rows [first, first + rows) of `samples` predicted and compressed into one zlib stream.
  void Make(const unsigned char* samples, int width, std::size_t rowBytes, int first, int rows, TiffLayout layout,
            work::Piece& out) {
    for (int r = 0; r < rows; ++r) {
      const std::size_t row = static_cast<std::size_t>(first + r);
      layout.predictRow(samples + row * rowBytes, width, predicted_.data() + static_cast<std::size_t>(r) * rowBytes);
    }
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
    if (layout.predictor == PREDICTOR_FLOATINGPOINT &&
        (width >= kHalvesFromWidth ? LowHalfIsRuns(rowBytes) : layout.forSpeed && LowHalfIsNoise(rowBytes))) {
      MakeInHalves(rowBytes, rows, out);
      return;
    }
    if (layout.samplesDeflated) {
      out.clear();
      run_deflate::AppendZlibHeader(out);
      samples_.Compress(predicted_.data(), bytes, rowBytes, 0, false, out);
      run_deflate::AppendZlibEnd(predicted_.data(), bytes, out);
      return;
    }
    const bool runs = runsCompressor_ && run_deflate::MostlyRuns(run_deflate::RunBytes(predicted_.data(), bytes), bytes);
    libdeflate_compressor* const compressor = (runs ? runsCompressor_ : compressor_).get();
    out.resize(libdeflate_zlib_compress_bound(compressor, bytes));
    const std::size_t produced = libdeflate_zlib_compress(compressor, predicted_.data(), bytes, out.data(), out.size());
    if (produced == 0) throw PictureFileError("The TIFF encoder failed: libdeflate had no room for its output");
    out.resize(produced);
  }

 private:
  // The floating-point predictor leaves a row as its samples' byte planes, the high ones first. A height's
  // two low bytes are noise, which deflate cannot shrink and takes longest over, or runs, where a tile has
  // faded the heights to zero: those are coded as runs and stored (run_deflate.h), and only the high half
  // of each row is deflated, by the sample deflater (sample_deflater.h): the planes' repeats start at even
  // offsets often enough. On the benchmark's scenes at 8192 x 8192 (stills and tiles) halves deflated by
  // libdeflate's level 1 wrote the files in 55 to 65 % of libtiff's time, up to 2 % smaller than its own;
  // the sample deflater then took 65 to 75 % of that time, for files 1.6 to 2.1 % larger. Whether the low
  // half is runs and noise is tried on a slice of the strip's first row.
  bool LowHalfIsRuns(std::size_t rowBytes) {
    const std::size_t slice = std::min(kLowTrialBytes, rowBytes / 2);
    const std::uint8_t* low = predicted_.data() + rowBytes / 2;
    trial_.resize(libdeflate_deflate_compress_bound(compressor_.get(), slice));
    const std::size_t deflated = libdeflate_deflate_compress(compressor_.get(), low, slice, trial_.data(), trial_.size());
    const std::size_t runs = slice - run_deflate::RunBytes(low, slice);
    return run_deflate::RunsComeClose(runs, deflated);
  }

  // For speed, in shorter rows: a low half that is noise is stored, not searched for what deflate cannot
  // find there, and the high half goes to the sample deflater. On the four-wave loop (64 frames at 1024),
  // whole command, same run, 1.33 s before and 1.05 s after, files 2.2 % larger. A low half of runs (the
  // rain loop's flat frames) is deflated whole with the rest, as before: in halves its files were a third
  // larger.
  bool LowHalfIsNoise(std::size_t rowBytes) {
    const std::size_t slice = std::min(kLowTrialBytes, rowBytes / 2);
    return run_deflate::RunBytes(predicted_.data() + rowBytes / 2, slice) < slice / 2;
  }

  void MakeInHalves(std::size_t rowBytes, int rows, work::Piece& out) {
    const std::size_t half = rowBytes / 2;
    out.clear();
    run_deflate::AppendZlibHeader(out);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* row = predicted_.data() + static_cast<std::size_t>(r) * rowBytes;
      samples_.Compress(row, half, half, 0, false, out);
      run_deflate::AppendBlocks(row + half, rowBytes - half, out);
    }
    run_deflate::AppendZlibEnd(predicted_.data(), rowBytes * static_cast<std::size_t>(rows), out);
  }

  std::vector<std::uint8_t> predicted_;
  std::vector<std::uint8_t> trial_;
  LibdeflateCompressor compressor_;
  LibdeflateCompressor runsCompressor_;  // for speed, on strips of runs
  sample_deflate::SampleDeflater samples_;
};

// Writes `height` rows of `width` samples of `layout`, row after row from `samples`, as one gray image.
// The strips are predicted and compressed on all cores, a few ahead of the one being written, and handed
// to libtiff as raw strips in order.
void WriteTiffStrips(int width, int height, const unsigned char* samples, TiffLayout layout,
                     std::string_view settingsText, QIODevice& device, const work::ProgressObserver* observer) {
  if (width <= 0 || height <= 0)
    throw PictureFileError("A TIFF file cannot hold an empty picture (" + std::to_string(width) + " x " +
                           std::to_string(height) + ")");
  if (settingsText.find('\0') != std::string_view::npos)
    throw PictureFileError("The settings text holds a NUL character, which a TIFF image description cannot");
  if (device.isSequential()) throw PictureFileError("The TIFF encoder needs a device it can seek on");

  const std::size_t rowBytes = static_cast<std::size_t>(width) * (layout.bitsPerSample / 8u);
  const auto rowsPerStrip = static_cast<int>(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, static_cast<std::size_t>(height)));
  // Classic TIFF addresses 4 GiB. Deflate adds at most a few bytes a block to incompressible data; the
  // margin covers that, the strip tables, the description and the tags.
  const std::uint64_t sampleBytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height);
  const bool big = sampleBytes + sampleBytes / 64 + settingsText.size() + (std::uint64_t{1} << 20) > 0xFFFFFFFFull;
  const std::string description(settingsText);
  const int strips = (height - 1) / rowsPerStrip + 1;

  TiffDevice io{&device, nullptr, {}};
  // Little-endian whatever the machine, so the bytes are the same everywhere.
  TiffHandle tiff = OpenTiff(io, big ? "w8l" : "wl");
  if (!tiff) ThrowTiffFailure(io, "The TIFF encoder failed");
  TIFF* t = tiff.get();
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1}) &&
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK}) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG}) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_ADOBE_DEFLATE}) &&
            TIFFSetField(t, TIFFTAG_PREDICTOR, layout.predictor) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rowsPerStrip));
  if (ok && !description.empty()) ok = TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  if (!ok) ThrowTiffFailure(io, "The TIFF encoder failed");

  const int threads = work::ThreadsForPieces(strips);
  std::vector<std::unique_ptr<StripMaker>> makers;
  for (int i = 0; i < threads; ++i)
    makers.push_back(std::make_unique<StripMaker>(rowBytes * static_cast<std::size_t>(rowsPerStrip), layout.deflateLevel,
                                                 layout.forSpeed));
  const auto rowsOf = [&](int index) { return std::min(rowsPerStrip, height - index * rowsPerStrip); };
  work::MakePiecesInOrder(
      strips, threads,
      [&](int worker, int index, work::Piece& strip) {
        makers[static_cast<std::size_t>(worker)]->Make(samples, width, rowBytes, index * rowsPerStrip, rowsOf(index),
                                                       layout, strip);
      },
      [&](int index, work::Piece& strip) {
        if (observer && observer->CancelRequested()) throw work::Cancelled();
        if (TIFFWriteRawStrip(t, static_cast<std::uint32_t>(index), strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
          ThrowTiffFailure(io, "The TIFF encoder failed");
        if (observer) observer->Progress(index * rowsPerStrip + rowsOf(index), height);
      });
  // Writes the directory and points the header to it. TIFFClose would do the same but reports nothing.
  if (!TIFFFlush(t) || io.failure) ThrowTiffFailure(io, "The TIFF encoder failed");
}

}  // namespace

void WriteGrayTiff(const heightfield::GrayPicture& picture, std::string_view settingsText, QIODevice& device,
                   const work::ProgressObserver* observer, bool forSpeed) {
  const int level = forSpeed ? kFastDeflateLevel : kGrayDeflateLevel;
  WriteTiffStrips(picture.width(), picture.height(), picture.data(), {8, SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL, tiff_predictors::PredictBytes, level, false, forSpeed},
                  settingsText, device, observer);
}

void WriteGray16Tiff(SampleRows<std::uint16_t> rows, std::string_view settingsText, QIODevice& device,
                     const work::ProgressObserver* observer) {
  WriteTiffStrips(rows.width, rows.height, reinterpret_cast<const unsigned char*>(rows.samples),
                  {16, SAMPLEFORMAT_UINT, PREDICTOR_HORIZONTAL, tiff_predictors::PredictShorts, kHeightsDeflateLevel, true}, settingsText, device, observer);
}

void WriteFloatTiff(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                    const work::ProgressObserver* observer, bool forSpeed) {
  WriteTiffStrips(rows.width, rows.height, reinterpret_cast<const unsigned char*>(rows.samples),
                  {32, SAMPLEFORMAT_IEEEFP, PREDICTOR_FLOATINGPOINT, tiff_predictors::PredictFloats, kHeightsDeflateLevel, false, forSpeed},
                  settingsText, device, observer);
}

std::optional<std::string> ReadTiffSettingsText(QIODevice& device) {
  TiffDevice io{&device, nullptr, {}};
  // "m": read through the procedures above, never a memory map.
  TiffHandle tiff = OpenTiff(io, "rm");
  if (!tiff) ThrowTiffFailure(io, "The TIFF file cannot be read");
  const char* description = nullptr;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEDESCRIPTION, &description) || !description) return std::nullopt;
  return std::string(description);
}
