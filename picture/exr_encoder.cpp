#include "picture/exr_encoder.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>

#include <QIODevice>

#include "picture/device_write.h"
#include "picture/picture_file_error.h"

namespace {

constexpr int kZipBlockRows = 16;
// ZIP blocks handed to the library at once, a thread: enough for every thread to have blocks to compress
// while the finished ones are written, few enough that the observer is asked often. The library finishes
// them all before it returns, so fewer would leave threads idle at every return.
constexpr int kBlocksPerThread = 4;
// ... but never more than an eighth of the picture, so that progress moves on a small one too.
constexpr int kLeastCalls = 8;

// The library compresses blocks on a thread pool of its own, shared by every file the program writes or
// reads, which has no thread until it is given some: one a core, set once.
int LibraryThreads() {
  static const int threads = [] {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (Imf::globalThreadCount() < cores) Imf::setGlobalThreadCount(cores);
    return Imf::globalThreadCount();
  }();
  return threads;
}

// OpenEXR's output over the caller's device. The first failure is also kept here: the library swallows
// failures while writing the offset table from OutputFile's destructor, and it may rewrap what its worker
// tasks throw, so what the device said must be recovered from here.
class DeviceOutput : public Imf::OStream {
 public:
  explicit DeviceOutput(QIODevice& device) : Imf::OStream("picture"), device_(device) {}

  void write(const char c[], int n) override {
    if (failure_) std::rethrow_exception(failure_);
    try {
      WriteAll(device_, c, n);
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }

  std::uint64_t tellp() override { return static_cast<std::uint64_t>(device_.pos()); }

  void seekp(std::uint64_t position) override {
    if (failure_) std::rethrow_exception(failure_);
    if (!device_.seek(static_cast<qint64>(position))) {
      failure_ = std::make_exception_ptr(WriteFailure(device_.errorString().toStdString()));
      std::rethrow_exception(failure_);
    }
  }

  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  QIODevice& device_;
  std::exception_ptr failure_;
};

}  // namespace

void WriteFloatExr(SampleRows<float> rows, std::string_view settingsText, QIODevice& device,
                   const heightfield::ProgressObserver* observer) {
  const int width = rows.width;
  const int height = rows.height;
  if (width <= 0 || height <= 0)
    throw PictureFileError("The EXR encoder failed: an EXR file cannot hold an empty picture (" +
                           std::to_string(width) + " x " + std::to_string(height) + ")");
  if (device.isSequential()) throw PictureFileError("The EXR encoder failed: it needs a device it can seek on");

  const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(width);
  const int threads = LibraryThreads();
  const int rowsPerChunk =
      kZipBlockRows * std::clamp(height / kLeastCalls / kZipBlockRows, 1, kBlocksPerThread * std::max(1, threads));

  DeviceOutput output(device);
  try {
    // The default header: display and data window 0..width-1 x 0..height-1, square pixels, rows top down.
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    if (!settingsText.empty()) header.insert(kExrSettingsAttribute, Imf::StringAttribute(std::string(settingsText)));

    Imf::OutputFile file(output, header, threads);
    Imf::FrameBuffer frame;
    // The library only reads through an output slice; its pointer is not const for input slices' sake.
    frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(const_cast<float*>(rows.samples)), sizeof(float),
                                 rowBytes));
    file.setFrameBuffer(frame);
    for (int y = 0; y < height; y += rowsPerChunk) {
      if (observer && observer->CancelRequested()) throw heightfield::Cancelled();
      const int count = std::min(rowsPerChunk, height - y);
      file.writePixels(count);
      if (observer) observer->Progress(y + count, height);
    }
  } catch (const heightfield::Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    output.RethrowFailure();
    throw PictureFileError(std::string("The EXR encoder failed: ") + failure.what());
  }
  output.RethrowFailure();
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
