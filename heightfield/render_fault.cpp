#include "heightfield/render_fault.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace heightfield {
namespace {

// Wide enough that each view keeps every core busy, narrow enough that a fault near the left edge is found
// at once.
constexpr int kStripeColumns = 256;

}  // namespace

std::optional<ViewFault> LocateRenderFault(const WaveSettings& settings, int frame, const RenderObserver* observer) {
  const int width = std::max(0, settings.xTextureSize[0]);
  const int height = std::max(0, settings.xTextureSize[1]);
  std::vector<std::int32_t> rows(static_cast<std::size_t>(height));
  std::iota(rows.begin(), rows.end(), 0);
  std::vector<std::int32_t> columns;
  std::vector<std::uint8_t> gray;
  // A picture without pixels can still fault in its peak: one view of no pixels computes it.
  int x0 = 0;
  do {
    const int x1 = std::min(width, x0 + kStripeColumns);
    columns.resize(static_cast<std::size_t>(x1 - x0));
    std::iota(columns.begin(), columns.end(), x0);
    if (auto fault = RenderView(settings, frame, columns, rows, gray, observer)) return fault;
    x0 = x1;
  } while (x0 < width);
  return std::nullopt;
}

}  // namespace heightfield
