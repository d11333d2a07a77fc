#pragma once

// The shader of ripple_shader.h played on the CPU, so the window can show what an engine will: the same
// formulas, step by step, in the shader's single precision, with the constants it bakes in
// (RippleConstantsOf), over the float ripple map (ripple_map.h).

#include <cstdint>
#include <vector>

#include "heightfield/ripple_shader.h"
#include "heightfield/wave_settings.h"
#include "work/progress.h"

namespace heightfield {

// ripplesmithHeight(texel, t): the height at a pixel whose float map texel is texel[0..3] (R, G, B, A), at
// loop time t, in the float output's units. Every operation is one binary32 operation in the shader's
// order, without fused multiply-adds: o = 2 × texel.gb − 1, r = Rmax × length(o), radius = Rmax × R,
// a = fract(t − A), p = a / life, ρ = r − p × radius, q, u, θ = k × ρ, the harmonic sum from its first term,
// the fade (1 − p)², / divisor × gain. The single-precision cosine stands in for the GPU's.
float RippleHeightFloat(const RippleConstants& constants, const float texel[4], float t);

// Draw's gray level for a float height h: v = 128 × h (exact in binary32), truncated toward zero inside
// (−128, 128), clamped to ±128 by its sign outside, plus 127, 0 to 255.
std::uint8_t RippleGray(float height);

// What the shader shows at texture pixels (columns[i], rows[j]) of frame `frame` (t = frame / frames, a
// binary32 division), over the float map of `settings`, as gray levels into gray[j·columns.size() + i].
// Only those pixels' texels are made. Throws numbers::FloatingPointError and std::range_error as
// RippleConstantsOf does; `observer` may cancel (Cancelled). The per-wave arrays must be sized.
void RenderRipplePlayback(const WaveSettings& settings, int frame, const std::vector<std::int32_t>& columns,
                          const std::vector<std::int32_t>& rows, std::vector<std::uint8_t>& gray,
                          const work::ProgressObserver* observer = nullptr);

}  // namespace heightfield
