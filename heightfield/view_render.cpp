/*
 * Renders just the texture pixels a view shows, as gray levels or as heights. ViewCoordinates maps
 * screen pixels to texture columns and rows, and both RenderView overloads pass these to
 * RenderViewOf. That computes the peak first, then the rain's drops, and uses the fast renderer if
 * it accepts the settings, or else the reference formula pixel by pixel.
 */
#include "heightfield/view_render.h"

#include <stdexcept>
#include <type_traits>

#include "heightfield/fast_render.h"
#include "heightfield/rain.h"
#include "heightfield/reference_stripes.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render_progress.h"

namespace heightfield {
namespace {

template <class Sample>
std::optional<ViewFault> RenderViewOf(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                                      const std::vector<std::int32_t>& rows, std::vector<Sample>& samples,
                                      const RenderObserver* observer) {
  // Checked before the drops are built from these settings below.
  if (!rain::RainAllowed(settings))
    throw std::invalid_argument("the rain settings are outside their allowed ranges (ReadSettings lists them)");
  samples.assign(columns.size() * rows.size(), reference::BackgroundSample<Sample>());
  Extended peak = 0;
  try {
    peak = reference::FirstFaultChecked([&](auto check) { return reference::Peak(settings, check); });
  } catch (const numbers::FloatingPointError& error) {
    // No pixel has been computed yet, so the position is (-1, -1).
    return ViewFault{-1, -1, error.fault()};
  }
  const int side = std::max(0, settings.xTextureSize[0]);
  RenderProgress progress(observer, static_cast<std::int64_t>(samples.size()));
  // Built once for the frame and shared by all its pixels. The pointer below refers into this
  // object, which therefore has to outlive both render paths; it is null when there is no rain.
  std::optional<rain::RainFrame> drops;
  if (settings.xRain.drops > 0) drops.emplace(settings, frame);
  const rain::RainFrame* rain = drops ? &*drops : nullptr;
  // An empty result means the settings are outside the fast path's ranges, and control goes on to
  // the plain evaluation below.
  if (const auto scene =
          fast::PrepareScene(settings, peak, side, std::max(0, settings.xTextureSize[1]), frame, false, rain)) {
    if (const auto at = fast::RenderPixelsAt(settings, peak, *scene, columns, rows, samples.data(), progress))
      return ViewFault{at->x, at->y, at->fault};
    return std::nullopt;
  }
  // Outside the fast path's ranges: the plain way, on all cores, in the view's order.
  const auto fault = EvaluateInStripes(static_cast<int>(columns.size()), static_cast<int>(rows.size()), progress,
                                       [&](int i, int j) {
                                         const auto column = static_cast<std::size_t>(i);
                                         const auto row = static_cast<std::size_t>(j);
                                         // Each (i, j) writes its own element of samples, so the
                                         // cores need no lock between them.
                                         reference::ToSample(reference::FirstFaultChecked([&](auto check) {
                                                               return reference::ScaledHeight(
                                                                   settings, rain, peak, columns[column], rows[row],
                                                                   frame, check);
                                                             }),
                                                             samples[row * columns.size() + column]);
                                       });
  // Comes before the fault test, so a cancelled render throws even if a fault was met.
  if (progress.WasCancelled()) throw RenderCancelled();
  // The fault carries indices into the view, which are turned into texture coordinates here: with
  // columns {10, 20, 30}, fault column 2 is reported as x = 30.
  if (fault)
    return ViewFault{columns[static_cast<std::size_t>(fault->column)], rows[static_cast<std::size_t>(fault->row)],
                     fault->fault};
  return std::nullopt;
}

}  // namespace

// A count of zero or less gives an empty list, and the loop with its division by pixels does not
// run.
std::vector<std::int32_t> ViewCoordinates(std::int64_t first, std::int64_t extent, int pixels, int wrap) {
  std::vector<std::int32_t> coordinates(static_cast<std::size_t>(std::max(0, pixels)));
  for (int u = 0; u < pixels; ++u) {
    // With first 0, extent 100 and 4 pixels, the coordinates are 12, 37, 62 and 87. The product is
    // formed in 64 bits.
    std::int64_t c = first + (2 * std::int64_t{u} + 1) * extent / (2 * std::int64_t{pixels});
    // In C++ the remainder of a negative number is negative or zero, hence the added wrap: for
    // wrap 256, -3 gives 253.
    if (wrap > 0) c = ((c % wrap) + wrap) % wrap;
    coordinates[static_cast<std::size_t>(u)] = static_cast<std::int32_t>(c);
  }
  return coordinates;
}

std::optional<ViewFault> RenderView(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                                    const std::vector<std::int32_t>& rows, std::vector<std::uint8_t>& gray,
                                    const RenderObserver* observer) {
  return RenderViewOf(settings, frame, columns, rows, gray, observer);
}

std::optional<ViewFault> RenderView(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                                    const std::vector<std::int32_t>& rows, std::vector<double>& heights,
                                    const RenderObserver* observer) {
  return RenderViewOf(settings, frame, columns, rows, heights, observer);
}

}  // namespace heightfield
