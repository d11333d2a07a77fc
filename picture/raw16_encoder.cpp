/*
 * Converts a height field to little-endian bytes through one reused buffer, handing each filled
 * block to the device before the next.
 */
#include "picture/raw16_encoder.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "picture/device_write.h"

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

void WriteRaw16(SampleRows<std::uint16_t> rows, QIODevice& device, const work::ProgressObserver* observer) {
  // Also keeps rowBytes from being zero in the division below.
  if (rows.width <= 0 || rows.height <= 0) return;
  const std::size_t width = static_cast<std::size_t>(rows.width);
  const std::size_t rowBytes = 2 * width;
  // Width 1000 gives 1048576 / 2000 = 524 rows; a row over 1 MiB gives 0, raised to 1 so the loop
  // advances.
  const auto rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(kBlockBytes / rowBytes, 1, static_cast<std::size_t>(rows.height)));
  std::vector<unsigned char> block(rowBytes * static_cast<std::size_t>(rowsPerBlock));
  for (int y = 0; y < rows.height; y += rowsPerBlock) {
    // Blocks already written are not undone here.
    if (observer && observer->CancelRequested()) throw work::Cancelled();
    const int count = std::min(rowsPerBlock, rows.height - y);
    // Spelled out byte by byte, so the file is little-endian whatever the machine.
    const std::uint16_t* sample = rows.row(y);
    unsigned char* out = block.data();
    // Rows have no padding, so one index runs across all of them.
    for (std::size_t i = 0, n = width * static_cast<std::size_t>(count); i < n; ++i, out += 2) {
      out[0] = static_cast<unsigned char>(sample[i] & 0xFFu);
      out[1] = static_cast<unsigned char>(sample[i] >> 8);
    }
    WriteAll(device, block.data(), static_cast<qint64>(rowBytes * static_cast<std::size_t>(count)));
    if (observer) observer->Progress(y + count, rows.height);
  }
}
