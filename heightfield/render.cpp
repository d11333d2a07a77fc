#include "heightfield/render.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

#include "heightfield/fast_render.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render_reference.h"
#include "heightfield/resource_error.h"
#include "numbers/float_text.h"
#include "numbers/floating_point_faults.h"

namespace heightfield {
namespace {

using reference::kBackgroundGray;

void RequireFourWaves(const WaveSettings& settings) {
  const auto n = static_cast<std::size_t>(kWaveCount);
  if (settings.Xo.size() < n || settings.Yo.size() < n || settings.xWaveLength.size() < n ||
      settings.xAmplitude.size() < n || settings.xPolarity.size() < n) {
    throw std::logic_error("Render needs the wave arrays sized to four waves (WaveSettings::SizeWaveArrays)");
  }
}

// The new picture is made aside and moved in only once it exists, so a refused or failed size leaves the
// caller's picture as it was.
GrayPicture BackgroundPicture(int width, int height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    throw ResourceError("Texture size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is too large: at most " + std::to_string(kMaxPictureSide) + " pixels a side");
  }
  try {
    return GrayPicture(width, height, kBackgroundGray);
  } catch (const std::bad_alloc&) {
    throw ResourceError("Not enough memory for a picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
  }
}

// Called when the flags show that an evaluation faulted: clears them and runs it again testing after every
// operation, which throws the fault of the first operation that raised one. Should the re-run not fault
// (it computes the same operations on the same values, so it does), the fault first seen is thrown.
template <class CheckedEvaluation>
[[noreturn]] void ThrowFirstFault(numbers::FloatingPointFault seen, CheckedEvaluation evaluate) {
  numbers::ClearFloatingPointFaults();
  evaluate();
  throw numbers::FloatingPointError(seen);
}

// Steps shared by both renderers: the picture sized and gray, then the peak, logged. Returns the peak.
Extended PreparePicture(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
                        std::string_view decimalSeparator) {
  RequireFourWaves(settings);
  const int width = std::max(0, settings.xTextureSize[0]);
  const int height = std::max(0, settings.xTextureSize[1]);
  if (picture.width() == width && picture.height() == height) {
    // A picture of the same size is repainted in place: nothing can fail, and a large one is not handed
    // back to the system only to be asked for again, page by page.
    picture.Fill(kBackgroundGray);
  } else {
    picture = BackgroundPicture(width, height);
  }

  numbers::ClearFloatingPointFaults();
  Extended peak = reference::Peak(settings, reference::NoFaultChecks{});
  reference::FloatingPointBarrier(peak);
  if (const auto fault = numbers::RaisedFloatingPointFault()) {
    ThrowFirstFault(*fault, [&] { reference::Peak(settings, reference::ThrowAtFirstFault{}); });
  }
  log.AppendLine("Peak  : " + numbers::FormatGeneral(peak, decimalSeparator));
  return peak;
}

void ReferencePixels(const WaveSettings& settings, Extended peak, GrayPicture& picture) {
  // Formatting and the log may have left flags of their own.
  numbers::ClearFloatingPointFaults();
  for (int x = 0; x < picture.width(); ++x) {
    for (int y = 0; y < picture.height(); ++y) {
      // Each pixel runs unchecked and the flags are tested once, before its gray is stored; they stay clear
      // while the pixels are clean, so a raised flag belongs to this pixel.
      Extended v = reference::ScaledHeight(settings, peak, x, y, reference::NoFaultChecks{});
      reference::FloatingPointBarrier(v);
      if (const auto fault = numbers::RaisedFloatingPointFault()) {
        ThrowFirstFault(*fault, [&] {
          reference::ScaledHeight(settings, peak, x, y, reference::ThrowAtFirstFault{});
        });
      }
      picture.set(x, y, reference::GrayLevel(v));
    }
  }
}

}  // namespace

void RenderReference(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
                     std::string_view decimalSeparator) {
  const Extended peak = PreparePicture(settings, picture, log, decimalSeparator);
  ReferencePixels(settings, peak, picture);
}

void Render(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
            std::string_view decimalSeparator) {
  const Extended peak = PreparePicture(settings, picture, log, decimalSeparator);
  if (const auto scene = fast::PrepareScene(settings, peak, picture.width(), picture.height())) {
    fast::RenderPixels(settings, peak, *scene, picture);
  } else {
    ReferencePixels(settings, peak, picture);
  }
}

}  // namespace heightfield
