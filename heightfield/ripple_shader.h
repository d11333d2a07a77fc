#pragma once

// The shader that plays a ripple map (ripple_map.h): a piece of code to paste into an engine's shader, in
// the languages engines use, with the rain's settings baked in as constants at its top. It holds no
// version line, no uniforms and no entry point: only constants and two functions,
//   float ripplesmithHeight(vec4 texel, float t)
//     the height at a pixel whose map texel is `texel`, at loop time t (frame f of N is t = f / N; any
//     real t plays, the loop repeats with period 1), in the float output's units: what the float output
//     holds for that pixel of that frame of the rain alone (each drop with the rain's amplitude);
//   vec3 ripplesmithNormal(vec4 texel, float t, float strength)
//     the unit normal from the height's analytic slope, in the OpenGL convention (green up), with the
//     line to change for DirectX marked;
// in GLSL 3.30 and GLSL ES 3.00, in HLSL shader model 5 (float4, frac) and in Godot 3's shading language.
// The arithmetic follows the rain's definitions (reference_pixel.h, AddDrop) step by step, in the
// shader's float: o = 2 × texel.gb − 1, r = Rmax × |o|, R_j = Rmax × texel.r, a = fract(t − texel.a),
// present while a < life; p = a / life, F = p × R_j, ρ = r − F, present where −W < ρ ≤ 0; then q, w_s,
// θ = k × ρ, the harmonic sum of A = amplitude / 2 and the fade w_t; then divided by the divisor
// Normalize uses (the peak, or 1) and multiplied by the gain, as the float output is.

#include <optional>
#include <string>
#include <string_view>

#include "heightfield/wave_settings.h"

namespace heightfield {

enum class ShaderLanguage { Glsl, Hlsl, Godot };

// The rain's settings as the shader bakes them in, each rounded once to binary32 as the shader's float
// holds it: what RippleShader writes at its top and what the shader's formulas played on the CPU
// (ripple_playback.h) compute with, so the two cannot drift apart.
struct RippleConstants {
  float rmax = 0;        // the largest radius, radius × (1 + variation)
  float waveLength = 0;  // pixels between a drop's rings
  float rings = 0;       // rings in a packet
  float life = 0;        // a drop's life, as a fraction of the loop
  float amplitude = 0;   // every drop's amplitude
  float gain = 0;
  float divisor = 0;     // what Normalize divides by: the peak, or 1
  float packet = 0;      // W = rings × wavelength
  float k = 0;           // the wave number 2π / wavelength
  float c1 = 0, c2 = 0, c3 = 0, c4 = 0;  // the harmonic coefficients of A = amplitude / 2
};

// The constants of the rain of `settings`. Throws numbers::FloatingPointError for a fault in the peak (as
// every render would), and std::range_error naming the constant beyond a float's range.
RippleConstants RippleConstantsOf(const WaveSettings& settings);

// "glsl", "hlsl" or "godot"; nothing for any other name.
std::optional<ShaderLanguage> ShaderLanguageNamed(std::string_view name);

// The shader for the rain of `settings` in `language`. Throws numbers::FloatingPointError for a fault in
// the peak (as every render would), and std::range_error when a baked constant is beyond a float's range.
std::string RippleShader(const WaveSettings& settings, ShaderLanguage language);

}  // namespace heightfield
