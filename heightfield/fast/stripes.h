#pragma once

// The stripe drivers of the fast path: a picture, a sampled view or several frames of a loop, cut into
// stripes of 64 columns shared out over the cores. In each stripe the vector kernel decides what it can,
// the middle tier most of the rest, and the reference the few pixels left, in column order, so that a
// fault ends the rendering exactly where the reference's would.

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "heightfield/fast/kernel.h"
#include "heightfield/fast/scene.h"
#include "heightfield/render_progress.h"
#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"

namespace heightfield::fast {

// The pixels RenderPixels left undecided in double, by the tier that decided them.
struct PixelTally {
  std::atomic<std::int64_t> middle{0};     // undecided in double, decided by the middle tier
  std::atomic<std::int64_t> reference{0};  // evaluated with the reference
};

// Sets the samples of a width x height field (row-major, already filled with BackgroundSample) as the
// reference would, in stripes of columns on all cores. Sample is std::uint8_t (gray levels), std::uint16_t
// (16-bit levels), float or double (heights); the reference conversions are in reference_pixel.h. Pixels
// the double result cannot decide are evaluated with the reference, in column order within each stripe; a
// fault there ends the rendering exactly as in the reference: the earliest faulting pixel in column order
// determines the error thrown, and it and every later pixel are left at the background. Progress is
// reported and cancel polled through `progress` once a stripe; a cancel leaves every sample at the
// background and throws RenderCancelled.
//
// Undecided pixels within the kernel's limits first go to the middle tier (ExtendedScaledHeight), whose far
// smaller bound decides all but a handful of them; only those and the pixels beyond the limits are
// evaluated with the reference. `tally`, when given, counts the pixels each tier decided.
template <class Sample>
void RenderPixels(const WaveSettings& settings, Extended peak, const Scene& scene, Sample* samples, int width,
                  int height, RenderProgress& progress, PixelTally* tally = nullptr);

// The first faulting pixel of a sampled view, and its fault.
struct SampledFault {
  int x = 0;
  int y = 0;
  numbers::FloatingPointFault fault{};
};

// RenderPixels for the texture pixels (columns[i], rows[j]) only, into samples[j·columns.size() + i]: each
// the sample RenderPixels would set there, bit for bit. Gives the first faulting one in the order of the
// columns, then the rows (the samples are then not all set), or nothing. Sample is std::uint8_t or double.
template <class Sample>
std::optional<SampledFault> RenderPixelsAt(const WaveSettings& settings, Extended peak, const Scene& scene,
                                           const std::vector<std::int32_t>& columns,
                                           const std::vector<std::int32_t>& rows, Sample* samples,
                                           RenderProgress& progress);

// A fault in frame `index` (of the frames given) of a loop rendered by RenderLoopPixels.
class LoopFrameFault : public std::exception {
 public:
  LoopFrameFault(int index, numbers::FloatingPointFault fault) : index_(index), fault_(fault) {}
  int index() const { return index_; }
  numbers::FloatingPointFault fault() const { return fault_; }
  const char* what() const noexcept override { return "a frame of the loop faulted"; }

 private:
  int index_;
  numbers::FloatingPointFault fault_;
};

// RenderPixels for several frames of one loop at once (scenes from PrepareScene with forLoopKernel, at
// most kMaxLoopFrames), through EvaluateLoopBlock: each frame's samples are those RenderPixels gives for
// its scene, bit for bit. Progress counts the pixels of every frame. On a fault, the first frame with one
// is left as RenderPixels leaves it and LoopFrameFault names it; the frames before it are complete, those
// after it are not to be used. A cancel leaves every frame at the background and throws RenderCancelled.
// The frames must hold the background on entry (EvaluateLoopBlock leaves silent scenes' zeros to it).
template <class Sample>
void RenderLoopPixels(const WaveSettings& settings, Extended peak, const std::vector<Scene>& scenes,
                      Sample* const* samples, int width, int height, RenderProgress& progress);

}  // namespace heightfield::fast
