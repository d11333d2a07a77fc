// The RAW writer's 16-bit heights (".r16"), read back here: nothing but every sample, little-endian, rows
// from the top. Up to 1.125 MiB, so the writer's blocks of about 1 MiB end anywhere in a row.
#include <string>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/raw16_encoder.h"

namespace fuzzing {

void Raw16RoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  constexpr std::size_t kLargestSamples = (std::size_t{1} << 19) + (std::size_t{1} << 16);
  int width = 0, height = 0;
  c.Size(64, 8192, kLargestSamples, width, height);
  const std::vector<std::uint16_t> samples = c.Samples<std::uint16_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const std::string what = "a RAW of " + std::to_string(width) + " x " + std::to_string(height);
  QByteArray raw;
  QBuffer buffer(&raw);
  buffer.open(QIODevice::WriteOnly);
  WriteRaw16({width, height, samples.data()}, buffer);
  Require(static_cast<std::size_t>(raw.size()) == 2 * samples.size(),
          what + ": " + std::to_string(raw.size()) + " bytes, not " + std::to_string(2 * samples.size()));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * i)]);
    const auto high = static_cast<unsigned char>(raw[static_cast<qsizetype>(2 * i + 1)]);
    if ((low | high << 8) != samples[i]) Fail(what + ": sample " + std::to_string(i) + " differs");
  }
}

}  // namespace fuzzing
