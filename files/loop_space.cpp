#include "files/loop_space.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <QFileInfo>
#include <QStorageInfo>

#include "heightfield/flipbook_layout.h"
#include "picture/picture_format.h"

namespace {

using Bytes = std::uint64_t;

// A file's samples: how many bytes a pixel has before compression, and the best ratio its coder reaches
// (1: stored as they are), from its row of FileFormats().
struct Samples {
  Bytes bytesPerPixel = 1;
  Bytes bestRatio = 1;
};

Samples SamplesOf(const LoopOutput& output) {
  const FileFormatRow& row = RowOf(output.kind ? *output.kind : FormatForFileName(output.fileName));
  return {static_cast<Bytes>(row.bytesPerPixel), row.bestRatio};
}

// Bytes every file of the format has besides its samples: at least a signature and an end (PNG: 8 + 25 +
// 12 + 12), BMP's two headers; a few bytes for the others.
Bytes FixedBytes(const LoopOutput& output) {
  if (output.kind == FileFormat::Raw16) return 0;
  if (!output.kind || *output.kind == FileFormat::Png16 || *output.kind == FileFormat::NormalMapOpenGl ||
      *output.kind == FileFormat::NormalMapDirectX) {
    const FileFormat format = output.kind ? FileFormat::Png : FormatForFileName(output.fileName);
    if (format == FileFormat::Bmp || format == FileFormat::CodecBmp) return 54;
    if (format == FileFormat::Png) return 57;
  }
  return 8;
}

bool CarriesSettings(const LoopOutput& output) {
  if (output.kind) return *output.kind != FileFormat::Raw16;
  const FileFormat format = FormatForFileName(output.fileName);
  return format != FileFormat::Bmp && format != FileFormat::CodecBmp;
}

Bytes SampleBytes(const Samples& samples, Bytes pixels) { return samples.bytesPerPixel * pixels / samples.bestRatio; }

// Saturating, so that no count of frames wraps around to a small figure.
Bytes Add(Bytes a, Bytes b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
Bytes Multiply(Bytes a, Bytes b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// "116 GB (115964116938 bytes)": the figure a person reads, and the exact one.
std::string Amount(Bytes bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 6) {
    value /= 1000;
    ++unit;
  }
  if (unit == 0) return std::to_string(bytes) + " bytes";
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.3g", value);
  return std::string(rounded) + " " + units[unit] + " (" + std::to_string(bytes) + " bytes)";
}

}  // namespace

std::uint64_t LeastLoopBytes(const heightfield::WaveSettings& settings, const LoopOutput& output,
                             const LoopOptions& options, std::size_t settingsTextSize) {
  const Bytes width = static_cast<Bytes>(std::max(0, settings.xTextureSize[0]));
  const Bytes height = static_cast<Bytes>(std::max(0, settings.xTextureSize[1]));
  const Bytes frames = static_cast<Bytes>(std::max(1, settings.xFrames));
  const Samples samples = SamplesOf(output);
  const Bytes carried = CarriesSettings(output) ? settingsTextSize : 0;
  switch (output.form) {
    case LoopForm::Sequence: {
      const int last = options.lastFrame < 0 ? settings.xFrames - 1 : options.lastFrame;
      const Bytes count = static_cast<Bytes>(std::max(0, last - options.firstFrame + 1));
      const Bytes file = Add(Add(FixedBytes(output), carried), SampleBytes(samples, width * height));
      return Multiply(count, file);
    }
    case LoopForm::Flipbook: {
      const heightfield::FlipbookLayout layout =
          heightfield::LayOutFlipbook(settings.xFrames, settings.xTextureSize[0], settings.xTextureSize[1]);
      const Bytes sheet = static_cast<Bytes>(layout.width) * static_cast<Bytes>(layout.height);
      return Add(Add(FixedBytes(output), carried), SampleBytes(samples, sheet));
    }
    case LoopForm::Animated: {
      // Each frame's own chunks: an animated PNG's frame control (38) and data chunk (12 + 4), a GIF's
      // graphic control (8), image descriptor (10) and the smallest image data (2).
      const bool gif = !output.kind && FormatForFileName(output.fileName) == FileFormat::Gif;
      const Bytes frame = Add(gif ? 20 : 54, SampleBytes(samples, width * height));
      return Add(Add(FixedBytes(output), carried), Multiply(frames, frame));
    }
  }
  return 0;
}

std::optional<std::string> LoopSpaceProblem(const heightfield::WaveSettings& settings,
                                            const std::vector<LoopOutput>& outputs, const LoopOptions& options,
                                            std::size_t settingsTextSize) {
  struct Volume {
    Bytes needed = 0;
    Bytes available = 0;
    QString firstOutput;
    int outputs = 0;
  };
  std::map<QString, Volume> volumes;  // by the file system's root
  for (const LoopOutput& output : outputs) {
    const QStorageInfo storage(QFileInfo(output.fileName).absolutePath());
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) continue;
    Volume& volume = volumes[storage.rootPath()];
    if (volume.firstOutput.isEmpty()) volume.firstOutput = output.fileName;
    ++volume.outputs;
    volume.available = static_cast<Bytes>(storage.bytesAvailable());
    volume.needed = Add(volume.needed, LeastLoopBytes(settings, output, options, settingsTextSize));
  }
  for (const auto& [root, volume] : volumes) {
    if (volume.needed <= volume.available) continue;
    return "The loop's " + std::to_string(settings.xFrames) + " frames need at least " + Amount(volume.needed) +
           " for \"" + volume.firstOutput.toStdString() + "\"" +
           (volume.outputs > 1 ? " and the other outputs beside it" : "") + ", and its file system has " + Amount(volume.available) +
           " free; nothing was written";
  }
  return std::nullopt;
}
