#include "picture/jpeg/jpeg_encoder.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h takes FILE and size_t as declared
#include <exception>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include <QByteArray>
#include <QIODevice>

#include "picture/device_read.h"
#include "picture/device_write.h"
#include "picture/picture_file_error.h"

namespace {

// Bytes libjpeg fills before they go to the device in one write.
constexpr std::size_t kOutputBytes = std::size_t{64} << 10;
// A band of rows handed to libjpeg between progress reports: about 256 KiB of samples, so that a cancel is
// answered quickly at any width, and at most kBandRows rows.
constexpr std::size_t kBandSamples = std::size_t{256} << 10;
constexpr int kBandRows = 256;
// The longest comment a segment holds: its length field counts itself and stops at 65535.
constexpr std::size_t kLongestComment = 65533;

// libjpeg reports an error by calling error_exit, which must not return. Ours keeps libjpeg's message and
// jumps back to the setjmp in Compress; only libjpeg's C frames and the callbacks below lie between, and
// none of them holds anything to destroy at that point.
struct JpegErrors : jpeg_error_mgr {
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JumpOnError(j_common_ptr cinfo) {
  auto& errors = *static_cast<JpegErrors*>(cinfo->err);
  (*errors.format_message)(cinfo, errors.message);
  std::longjmp(errors.jump, 1);
}

// Warnings and traces would go to the standard error stream; an encoder prints nothing.
void IgnoreMessage(j_common_ptr) {}

// libjpeg's output, passed to the device a buffer at a time. The comment goes in right after the first two
// bytes, the start-of-image marker, where the files have always carried it: libjpeg itself could place a
// marker only after its JFIF segment.
struct DeviceDestination : jpeg_destination_mgr {
  DeviceDestination(QIODevice& device, std::string_view comment)
      : jpeg_destination_mgr{}, device(&device), comment(comment.substr(0, kLongestComment)), buffer(kOutputBytes) {}

  QIODevice* device;
  std::string_view comment;  // still to be written while not empty
  std::vector<JOCTET> buffer;
  // The device's failure: kept here, as an exception must not unwind through libjpeg's C frames.
  std::exception_ptr failure;
};

DeviceDestination& Destination(j_compress_ptr cinfo) { return *static_cast<DeviceDestination*>(cinfo->dest); }

void PutComment(QIODevice& device, std::string_view comment) {
  const std::size_t length = comment.size() + 2;
  const char header[4] = {'\xFF', '\xFE', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  WriteAll(device, header, 4);
  WriteAll(device, comment.data(), static_cast<qint64>(comment.size()));
}

// Writes the first `bytes` of the buffer; false, with the device's failure kept, when the device fails.
bool WriteBuffer(DeviceDestination& destination, std::size_t bytes) noexcept {
  try {
    const auto* data = reinterpret_cast<const char*>(destination.buffer.data());
    if (!destination.comment.empty() && bytes >= 2) {
      WriteAll(*destination.device, data, 2);
      PutComment(*destination.device, destination.comment);
      destination.comment = {};
      data += 2;
      bytes -= 2;
    }
    WriteAll(*destination.device, data, static_cast<qint64>(bytes));
    return true;
  } catch (...) {
    destination.failure = std::current_exception();
    return false;
  }
}

void StartBuffer(j_compress_ptr cinfo) {
  DeviceDestination& destination = Destination(cinfo);
  destination.next_output_byte = destination.buffer.data();
  destination.free_in_buffer = destination.buffer.size();
}

boolean WriteFullBuffer(j_compress_ptr cinfo) {
  if (!WriteBuffer(Destination(cinfo), Destination(cinfo).buffer.size())) ERREXIT(cinfo, JERR_FILE_WRITE);
  StartBuffer(cinfo);
  return TRUE;
}

void WriteLastBuffer(j_compress_ptr cinfo) {
  DeviceDestination& destination = Destination(cinfo);
  if (!WriteBuffer(destination, destination.buffer.size() - destination.free_in_buffer))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

enum class Outcome { Written, Cancelled, Failed };

// What Qt's writer does for a gray image: libjpeg's defaults (baseline, the standard's Huffman tables, no
// optimised or progressive coding), the density, the quality scaled with the tables kept to baseline values.
// Nothing constructed here needs destroying, so the jump from JumpOnError skips nothing: it returns Failed,
// and the caller destroys the compressor.
Outcome Compress(jpeg_compress_struct& cinfo, JpegErrors& errors, DeviceDestination& destination,
                 const heightfield::GrayPicture& picture, int quality, JfifDensity density,
                 const work::ProgressObserver* observer) {
  if (setjmp(errors.jump)) return Outcome::Failed;
  jpeg_create_compress(&cinfo);
  cinfo.dest = &destination;
  cinfo.image_width = static_cast<JDIMENSION>(picture.width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.height());
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.density_unit = density.unit;
  cinfo.X_density = density.x;
  cinfo.Y_density = density.y;
  jpeg_set_quality(&cinfo, quality < 0 ? 75 : std::min(quality, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  const int width = picture.width();
  const int height = picture.height();
  const int band = std::clamp(static_cast<int>(kBandSamples / static_cast<std::size_t>(width)), 1, kBandRows);
  std::array<JSAMPROW, kBandRows> rows;
  for (int first = 0; first < height; first += band) {
    if (observer && observer->CancelRequested()) return Outcome::Cancelled;
    const int count = std::min(band, height - first);
    // libjpeg reads the rows and never writes them.
    auto* samples = const_cast<JSAMPLE*>(picture.data());
    for (int r = 0; r < count; ++r)
      rows[static_cast<std::size_t>(r)] =
          samples + static_cast<std::size_t>(first + r) * static_cast<std::size_t>(width);
    JDIMENSION taken = 0;
    while (taken < static_cast<JDIMENSION>(count))
      taken += jpeg_write_scanlines(&cinfo, rows.data() + taken, static_cast<JDIMENSION>(count) - taken);
    if (observer) observer->Progress(first + count, height);
  }
  jpeg_finish_compress(&cinfo);
  return Outcome::Written;
}

}  // namespace

void WriteGrayJpeg(const heightfield::GrayPicture& picture, std::string_view settingsText, int quality,
                   QIODevice& device, const work::ProgressObserver* observer, JpegDensity density) {
  if (picture.width() == 0 || picture.height() == 0)
    throw PictureFileError("The JPEG encoder failed: a JPEG holds at least one pixel, and this picture is " +
                           std::to_string(picture.width()) + " x " + std::to_string(picture.height()));
  JpegErrors errors;
  jpeg_std_error(&errors);
  errors.error_exit = JumpOnError;
  errors.output_message = IgnoreMessage;
  DeviceDestination destination(device, settingsText);
  destination.init_destination = StartBuffer;
  destination.empty_output_buffer = WriteFullBuffer;
  destination.term_destination = WriteLastBuffer;
  jpeg_compress_struct cinfo{};
  cinfo.err = &errors;
  const Outcome outcome = Compress(cinfo, errors, destination, picture, quality, JfifDensityOf(density), observer);
  jpeg_destroy_compress(&cinfo);
  if (outcome == Outcome::Cancelled) throw work::Cancelled();
  if (outcome == Outcome::Failed) {
    if (destination.failure) std::rethrow_exception(destination.failure);
    throw PictureFileError(std::string("The JPEG encoder failed: ") + errors.message);
  }
}

std::optional<std::string> ReadJpegSettingsText(QIODevice& device) {
  // Segments follow the start-of-image marker, each FF, a marker byte and a length that counts itself,
  // until the start of scan, after which only entropy-coded data follows.
  if (ReadExactly(device, 2, "JPEG") != QByteArray("\xFF\xD8", 2)) return std::nullopt;
  for (;;) {
    QByteArray marker = ReadExactly(device, 2, "JPEG");
    while (Byte(marker, 0) == 0xFF && Byte(marker, 1) == 0xFF) marker = marker.mid(1) + ReadExactly(device, 1, "JPEG");
    if (Byte(marker, 0) != 0xFF) throw PictureFileError("The JPEG file is damaged: a segment does not start with a marker");
    const int code = Byte(marker, 1);
    if (code == 0xDA || code == 0xD9) return std::nullopt;  // start of scan, end of image
    const QByteArray lengthBytes = ReadExactly(device, 2, "JPEG");
    const int length = (Byte(lengthBytes, 0) << 8) | Byte(lengthBytes, 1);
    if (length < 2) throw PictureFileError("The JPEG file is damaged: a segment is shorter than its header");
    const QByteArray data = ReadExactly(device, length - 2, "JPEG");
    if (code == 0xFE) return data.toStdString();
  }
}
