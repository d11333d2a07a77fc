// The EXR writer's files of one to four float channels, read back by the OpenEXR library: every bit of
// every sample, the channels' names and the settings attribute. Up to 512 KiB of samples, which makes
// several pieces of blocks, compressed on several threads; a block of wide rows is tried before it is
// compressed and may be kept raw. The program's own reader of the settings must find the attribute
// OpenEXR finds.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <Iex.h>

#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include "fuzz/round_trip_failure.h"
#include "fuzz/round_trips.h"
#include "fuzz/writer_case.h"
#include "picture/exr/exr_encoder.h"

namespace fuzzing {
namespace {

class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(const QByteArray& bytes) : Imf::IStream("round trip"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(bytes_.size()) - at_)
      throw IEX_NAMESPACE::InputExc("the file ends early");
    std::memcpy(c, bytes_.constData() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::uint64_t>(n);
    return at_ < static_cast<std::uint64_t>(bytes_.size());
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t position) override { at_ = position; }

 private:
  const QByteArray& bytes_;
  std::uint64_t at_ = 0;
};

// The samples as the library reads them: each channel's picture, one after the other, in the order given.
std::vector<float> Read(const QByteArray& file, int width, int height, const std::vector<std::string_view>& names,
                        const std::string& settingsText, const std::string& what) {
  MemoryStream stream(file);
  Imf::InputFile input(stream);
  const Imf::Header& header = input.header();
  const Imath::Box2i window = header.dataWindow();
  Require(window.min.x == 0 && window.min.y == 0 && window.max.x == width - 1 && window.max.y == height - 1,
          what + ": read back as " + std::to_string(window.max.x - window.min.x + 1) + " x " +
              std::to_string(window.max.y - window.min.y + 1));
  std::vector<std::string> channels;
  for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
    Require(channel.channel().type == Imf::FLOAT, what + ": channel " + channel.name() + " is not float");
    channels.emplace_back(channel.name());
  }
  Require(channels == std::vector<std::string>(names.begin(), names.end()), what + ": other channels");
  const auto* settings = header.findTypedAttribute<Imf::StringAttribute>(kExrSettingsAttribute);
  Require(settingsText.empty() ? settings == nullptr : settings && settings->value() == settingsText,
          what + ": the settings attribute is not the settings text");

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<float> samples(pixels * names.size());
  Imf::FrameBuffer frame;
  for (std::size_t c = 0; c < names.size(); ++c)
    frame.insert(std::string(names[c]), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(samples.data() + c * pixels),
                                                   sizeof(float), sizeof(float) * static_cast<std::size_t>(width)));
  input.setFrameBuffer(frame);
  input.readPixels(0, height - 1);
  return samples;
}

}  // namespace

void ExrRoundTrip(const std::uint8_t* data, std::size_t size) {
  WriterCase c(data, size);
  // The Y of the height exports alone, or a set of the ripple map's A, B, G and R in the order files list them.
  constexpr std::array<std::string_view, 4> kColours = {"A", "B", "G", "R"};
  // The low four bits choose the channels, the next whether the blocks are written for speed (a loop's).
  const int chosen = c.Byte();
  const bool forSpeed = (chosen & 16) != 0;
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < kColours.size(); ++i)
    if (chosen & (1 << i)) names.push_back(kColours[i]);
  if (names.empty()) names.push_back("Y");
  const std::string settingsText = c.Text();
  constexpr std::size_t kLargestSamples = std::size_t{1} << 17;
  int width = 0, height = 0;
  c.Size(64, static_cast<int>(4096 / names.size()), kLargestSamples / names.size(), width, height);
  const std::size_t line = static_cast<std::size_t>(width) * names.size();
  const std::vector<float> samples = c.Samples<float>(line * static_cast<std::size_t>(height));

  const std::string what = "an EXR of " + std::to_string(names.size()) + " channels, " + std::to_string(width) +
                           " x " + std::to_string(height) + (forSpeed ? ", for speed" : "");
  QByteArray file;
  {
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadWrite);
    const SampleRows<float> rows{static_cast<int>(line), height, samples.data()};
    if (names[0] == "Y") WriteFloatExr(rows, settingsText, buffer, nullptr, forSpeed);
    else WriteFloatExr(rows, names, settingsText, buffer, nullptr, forSpeed);
  }
  std::vector<float> read;
  try {
    read = Read(file, width, height, names, settingsText, what);
  } catch (const RoundTripFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw RoundTripFailure(what + ": OpenEXR cannot read it: " + e.what());
  }
  QBuffer device;
  device.setData(file);
  device.open(QIODevice::ReadOnly);
  Require(ReadExrSettingsText(device) == (settingsText.empty() ? std::nullopt : std::optional(settingsText)),
          what + ": ReadExrSettingsText read another text than OpenEXR");
  // The writer's line holds each channel's row in turn; the library gives each channel's picture.
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::size_t y = i / line, channel = i % line / static_cast<std::size_t>(width), x = i % static_cast<std::size_t>(width);
    const float back = read[channel * pixels + y * static_cast<std::size_t>(width) + x];
    if (std::bit_cast<std::uint32_t>(back) != std::bit_cast<std::uint32_t>(samples[i]))
      Fail(what + ": sample " + std::to_string(x) + ", " + std::to_string(y) + " of channel " +
                std::string(names[channel]) + " differs");
  }
}

}  // namespace fuzzing
