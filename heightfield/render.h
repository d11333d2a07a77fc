#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "heightfield/gray_picture.h"
#include "heightfield/height_map.h"
#include "heightfield/render_observer.h"
#include "heightfield/settings_log.h"
#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"

namespace heightfield {

// The largest picture side Render makes. A 32768 x 32768 picture is 1 GiB of gray levels, and saving it
// needs a 4 GiB 32-bit copy; larger sizes are refused before any memory is asked for.
inline constexpr int kMaxPictureSide = 32768;

// The model's peak, with its line ("Peak  : " and the peak in the general format with `decimalSeparator`)
// appended to `log`: what every render logs before its pixels, for callers that want the log block
// without a picture. A fault in the peak throws numbers::FloatingPointError and logs nothing.
Extended LogPeak(const WaveSettings& settings, SettingsLog& log, std::string_view decimalSeparator);

// Renders the height field into `picture`: resizes it to xTextureSize[0] x xTextureSize[1] (a negative side
// counts as 0) and fills it with gray 127, appends the peak line ("Peak  : " and the peak in the general
// format with `decimalSeparator`) to `log`, then sets every pixel, column by column, to the gray level of
// the summed, attenuated height of the four waves. The pixels are computed on all cores in double precision
// where that provably gives the same gray as the extended evaluation, and with the extended evaluation
// elsewhere (fast_render.h): the picture, the log and the faults are those of RenderReference, bit for bit.
// Errors: a side above kMaxPictureSide, or memory that cannot be had, throws ResourceError and leaves the
// picture as it was. A division by zero, overflow or invalid operation throws numbers::FloatingPointError:
// in the peak, the picture is left sized and gray 127 with no peak line; in a pixel, that pixel and all
// later ones keep 127 while the earlier ones keep their values.
// `observer`, when given, hears of the progress and may cancel (render_observer.h): the picture is then
// left sized and gray 127 throughout, the peak line logged, and RenderCancelled is thrown.
void Render(const WaveSettings& settings, GrayPicture& picture, SettingsLog& log,
            std::string_view decimalSeparator, const RenderObserver* observer = nullptr);

// The same height field as finer samples, each defined exactly from the extended scaled height v of its
// pixel (the v whose truncation gives Render's gray level):
//   RenderHeights16:     floor(256·v) + 32768 clamped to 0..65535 (v = −128 is 0, v = 0 is 32768, v from
//                        127.99609375 up is 65535);
//   RenderHeightsFloat:  v / 128 rounded once to nearest binary32, not clamped (±∞ beyond its range,
//                        subnormals and signed zeros at the small end);
//   RenderHeightsDouble: v / 128 in double, within the fast path's bound / 128 (plus the final rounding) of
//                        the exact value; for normal maps and the like, not bit for bit.
// The 16-bit and float samples are the reference's (RenderHeights16Reference, ...) bit for bit. Everything
// else is Render's contract with `map` in place of the picture: the same sizing and ResourceError (the map
// is left as it was), the same peak line, the same FloatingPointError for the same settings, the same
// progress and cancel. Pixels not set because of a fault or a cancel hold the sample of height 0 (32768,
// 0.0f, 0.0); callers discard the map on an error anyway.
void RenderHeights16(const WaveSettings& settings, HeightMap<std::uint16_t>& map, SettingsLog& log,
                     std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderHeightsFloat(const WaveSettings& settings, HeightMap<float>& map, SettingsLog& log,
                        std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderHeightsDouble(const WaveSettings& settings, HeightMap<double>& map, SettingsLog& log,
                         std::string_view decimalSeparator, const RenderObserver* observer = nullptr);

// Frame `frame` of the loop the settings describe (0 ≤ frame < xFrames, else std::invalid_argument), as
// the sample kind of the target: the waves take that frame's phases (reference_pixel.h, PhaseShift).
// Frame 0 is what Render and the RenderHeights functions give, which are these at frame 0. With xTile
// the picture is a tile (reference_pixel.h, WaveHeight), in every frame. The peak, and so the peak line,
// is the same for every frame. Everything else is Render's contract.
void RenderFrame(const WaveSettings& settings, int frame, GrayPicture& picture, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrame(const WaveSettings& settings, int frame, HeightMap<std::uint16_t>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrame(const WaveSettings& settings, int frame, HeightMap<float>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrame(const WaveSettings& settings, int frame, HeightMap<double>& map, SettingsLog& log,
                 std::string_view decimalSeparator, const RenderObserver* observer = nullptr);

// Sizes `target` for a render of `settings` (xTextureSize[0] x xTextureSize[1], a negative side counting
// as 0) and paints it the background sample, a piece at a time, asking `observer` between pieces; a
// target already of that size is left as it is. A render that follows finds it sized and repaints it in
// place, over memory already handed out. The system hands a fresh picture's memory out page by page as it
// is first touched, about a second a gigabyte on some machines: made here, a stop asked for meanwhile
// (Ctrl+C in a script, a Cancel) is answered within a piece instead of after the whole fill. For callers
// that discard the target when they stop: then the target is left empty (0 x 0) and Cancelled is thrown.
// A side above kMaxPictureSide, or memory that cannot be had, throws ResourceError, as the renderers do,
// and leaves the target as it was.
void MakeRoom(const WaveSettings& settings, GrayPicture& target, const work::ProgressObserver* observer);
void MakeRoom(const WaveSettings& settings, HeightMap<std::uint16_t>& target, const work::ProgressObserver* observer);
void MakeRoom(const WaveSettings& settings, HeightMap<float>& target, const work::ProgressObserver* observer);
void MakeRoom(const WaveSettings& settings, HeightMap<double>& target, const work::ProgressObserver* observer);

// A fault in frame `frame` of a loop rendered by RenderFrames.
class FrameFault : public numbers::FloatingPointError {
 public:
  FrameFault(int frame, numbers::FloatingPointFault fault) : numbers::FloatingPointError(fault), frame_(frame) {}
  int frame() const noexcept { return frame_; }

 private:
  int frame_;
};

// Frames first .. first + targets.size() − 1 of the loop, into targets in that order, each as RenderFrame
// gives it, bit for bit, with the work the frames share (distances, attenuations, k·r and its cosine and
// sine) done once a pixel for up to 32 frames at a time. The peak line is logged once. On a fault the
// frames before the faulting one are complete, that one is as RenderFrame leaves it, those after it are not
// to be used, and FrameFault names it. A cancel leaves every frame at the background. Otherwise Render's
// contract, for every target.
void RenderFrames(const WaveSettings& settings, int first, std::span<GrayPicture> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<std::uint16_t>> targets,
                  SettingsLog& log, std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<float>> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer = nullptr);
void RenderFrames(const WaveSettings& settings, int first, std::span<HeightMap<double>> targets, SettingsLog& log,
                  std::string_view decimalSeparator, const RenderObserver* observer = nullptr);

}  // namespace heightfield
