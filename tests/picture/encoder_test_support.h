#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QIODevice>

#include "work/progress.h"

// A seekable in-memory device that takes `limit` bytes in all and then fails as a full disk does: the write
// that crosses the limit is cut short, the next one fails with "No space left on device". Bytes rewritten
// in place count again, so a failure can be placed on any write, the last one included.
class LimitedDevice : public QIODevice {
 public:
  explicit LimitedDevice(qint64 limit) : limit_(limit) { open(QIODevice::ReadWrite); }
  ~LimitedDevice() override { close(); }

  bool isSequential() const override { return false; }
  qint64 size() const override { return bytes_.size(); }
  const QByteArray& bytes() const { return bytes_; }
  // Bytes taken in all, rewrites included.
  qint64 written() const { return written_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::clamp<qint64>(bytes_.size() - pos(), 0, maxSize);
    std::memcpy(data, bytes_.constData() + pos(), static_cast<std::size_t>(count));
    return count;
  }

  qint64 writeData(const char* data, qint64 size) override {
    const qint64 count = std::min(size, limit_ - written_);
    if (count <= 0) {
      setErrorString("No space left on device");
      return -1;
    }
    if (bytes_.size() < pos() + count) bytes_.resize(pos() + count, '\0');
    std::memcpy(bytes_.data() + pos(), data, static_cast<std::size_t>(count));
    written_ += count;
    return count;
  }

 private:
  qint64 limit_;
  qint64 written_ = 0;
  QByteArray bytes_;
};

// Keeps every progress report; asks to stop once `cancelAfterReports` reports have come (never when negative).
class RecordingObserver : public work::ProgressObserver {
 public:
  explicit RecordingObserver(int cancelAfterReports = -1) : cancelAfter_(cancelAfterReports) {}

  void Progress(std::int64_t done, std::int64_t total) const override {
    const std::lock_guard lock(mutex_);
    reports_.push_back({done, total});
  }
  bool CancelRequested() const override {
    const std::lock_guard lock(mutex_);
    return cancelAfter_ >= 0 && static_cast<int>(reports_.size()) >= cancelAfter_;
  }

  struct Report {
    std::int64_t done;
    std::int64_t total;
  };
  std::vector<Report> reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  int cancelAfter_;
  mutable std::mutex mutex_;
  mutable std::vector<Report> reports_;
};

// 16-bit samples over the whole range: the ends and the middle first, then a walk that visits every high
// byte and every low byte.
inline std::vector<std::uint16_t> Samples16(int width, int height) {
  const std::uint16_t first[] = {0, 32768, 65535, 1, 32767, 65534, 256, 255};
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = i < std::size(first) ? first[i] : static_cast<std::uint16_t>(i * 40503u + (i >> 7) * 11u);
  return samples;
}

// Float samples whose bits must all come back: signed zeros, denormals, infinities, extremes, NaNs with
// payloads, one third, then smooth heights (what the predictor is for) mixed with arbitrary bit patterns.
inline std::vector<float> FloatSamples(int width, int height) {
  using limits = std::numeric_limits<float>;
  const float first[] = {-0.0f, 0.0f, limits::denorm_min(), -limits::denorm_min(), 1e-40f, -3e-39f,
                         limits::infinity(), -limits::infinity(), 1.0f / 3, limits::max(), limits::lowest(),
                         limits::min(), std::bit_cast<float>(0x7FC12345u), std::bit_cast<float>(0xFF800001u)};
  std::vector<float> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uint32_t random = 12345;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    random = random * 1664525u + 1013904223u;
    const std::size_t x = i % static_cast<std::size_t>(width), y = i / static_cast<std::size_t>(width);
    samples[i] = i < std::size(first) ? first[i]
                 : i % 5 == 0         ? std::bit_cast<float>(random)
                                      : static_cast<float>(x) * 0.001f - static_cast<float>(y) * 0.01f;
  }
  return samples;
}

inline std::vector<std::uint32_t> Bits(const std::vector<float>& samples) {
  std::vector<std::uint32_t> bits(samples.size());
  std::transform(samples.begin(), samples.end(), bits.begin(), [](float f) { return std::bit_cast<std::uint32_t>(f); });
  return bits;
}
