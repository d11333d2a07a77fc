// What every height-map encoder shares: progress in rows, stopping when asked, and a device that fails at
// any write giving the device's reason.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "files/atomic_file.h"
#include "picture/exr/exr_encoder.h"
#include "picture/jpeg/jpeg_encoder.h"
#include "picture/picture_file_error.h"
#include "picture/raw16_encoder.h"
#include "picture/tiff/tiff_encoder.h"
#include "tests/picture/encoder_test_support.h"

namespace {

using Writer = std::function<void(QIODevice&, const work::ProgressObserver*)>;

class EncoderStreamingTest : public ::testing::Test {
 protected:
  // 4096 x 300 spans several strips or blocks in every format, the last one short.
  static constexpr int kWidth = 4096;
  static constexpr int kHeight = 300;

  EncoderStreamingTest()
      : gray_(kWidth, kHeight, 0), wide_(Samples16(kWidth, kHeight)), floats_(FloatSamples(kWidth, kHeight)) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) gray_.set(x, y, static_cast<std::uint8_t>(x ^ y));
  }

  struct Encoder {
    const char* name;
    Writer write;
  };
  std::vector<Encoder> Encoders() const {
    return {
        {"8-bit TIFF", [this](QIODevice& d, const auto* o) { WriteGrayTiff(gray_, "text", d, o); }},
        {"JPEG", [this](QIODevice& d, const auto* o) { WriteGrayJpeg(gray_, "text", 90, d, o); }},
        {"16-bit TIFF", [this](QIODevice& d, const auto* o) { WriteGray16Tiff({kWidth, kHeight, wide_.data()}, "text", d, o); }},
        {"float TIFF", [this](QIODevice& d, const auto* o) { WriteFloatTiff({kWidth, kHeight, floats_.data()}, "text", d, o); }},
        {"EXR", [this](QIODevice& d, const auto* o) { WriteFloatExr({kWidth, kHeight, floats_.data()}, "text", d, o); }},
        {"RAW 16", [this](QIODevice& d, const auto* o) { WriteRaw16({kWidth, kHeight, wide_.data()}, d, o); }},
    };
  }

  heightfield::GrayPicture gray_;
  std::vector<std::uint16_t> wide_;
  std::vector<float> floats_;
};

TEST_F(EncoderStreamingTest, ProgressCountsRowsUpToTheWholePicture) {
  for (const Encoder& encoder : Encoders()) {
    SCOPED_TRACE(encoder.name);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const RecordingObserver observer;
    encoder.write(buffer, &observer);
    const auto reports = observer.reports();
    ASSERT_GE(reports.size(), 3u);
    std::int64_t last = 0;
    for (const auto& report : reports) {
      EXPECT_GT(report.done, last);
      EXPECT_EQ(report.total, kHeight);
      last = report.done;
    }
    EXPECT_EQ(last, kHeight);
  }
}

TEST_F(EncoderStreamingTest, ACancelStopsTheWorkBeforeTheNextStrip) {
  for (const Encoder& encoder : Encoders()) {
    SCOPED_TRACE(encoder.name);
    LimitedDevice whole(std::numeric_limits<qint64>::max());
    encoder.write(whole, nullptr);
    LimitedDevice device(std::numeric_limits<qint64>::max());
    const RecordingObserver observer(1);
    EXPECT_THROW(encoder.write(device, &observer), work::Cancelled);
    EXPECT_EQ(observer.reports().size(), 1u);
    // A header and one strip or block, far from the whole file.
    EXPECT_LT(device.written(), whole.written() / 2);
  }
}

TEST_F(EncoderStreamingTest, AFailingDeviceGivesItsReasonWhicheverWriteFails) {
  for (const Encoder& encoder : Encoders()) {
    SCOPED_TRACE(encoder.name);
    LimitedDevice unlimited(std::numeric_limits<qint64>::max());
    encoder.write(unlimited, nullptr);
    const qint64 total = unlimited.written();
    // The first write, one inside the header, one among the samples, and the very last: for TIFF the
    // header's pointer to the directory, for EXR the table of block offsets.
    for (const qint64 limit : {qint64{0}, qint64{5}, total / 2, total - 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      LimitedDevice device(limit);
      try {
        encoder.write(device, nullptr);
        FAIL() << "no error";
      } catch (const WriteFailure& failure) {
        EXPECT_STREQ(failure.what(), "No space left on device");
      }
    }
  }
}

TEST_F(EncoderStreamingTest, AFileWrittenInPlaceHoldsTheBytesWrittenToMemory) {
  // The save path's device: a write-only, unbuffered QSaveFile, sought on by TIFF and EXR.
  QTemporaryDir folder;
  for (const Encoder& encoder : Encoders()) {
    SCOPED_TRACE(encoder.name);
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    encoder.write(buffer, nullptr);
    const QString path = folder.filePath(encoder.name);
    AtomicFile file(path);
    file.WriteWith([&](QIODevice& device) { encoder.write(device, nullptr); });
    file.Commit();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == expected);
  }
}

}  // namespace
