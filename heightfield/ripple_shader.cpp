/*
 * Turns the rain settings into shader source text. RippleConstantsOf reduces the settings to
 * floats, RippleShader writes them as literals under a short header and adds one function body
 * shared by the three languages, and Substituted then swaps the "$" placeholders for the words of
 * the language chosen by DialectOf. The CPU playback takes its numbers from the same
 * RippleConstantsOf and repeats the height formula by hand, so a change to the formula in
 * kFunctions has to be made in RippleHeightFloat too.
 */
#include "heightfield/ripple_shader.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "heightfield/rain.h"
#include "heightfield/reference_pixel.h"
#include "heightfield/render.h"
#include "heightfield/settings_log.h"

namespace heightfield {
namespace {

// The words that differ between the languages; the code is otherwise the same.
struct Dialect {
  // Goes into the header comment of the generated code; the other fields replace placeholders.
  const char* name;
  const char* constant;  // how a constant is declared at the top level
  const char* vec2;
  const char* vec3;
  const char* vec4;
  const char* fract;
};

Dialect DialectOf(ShaderLanguage language) {
  switch (language) {
    case ShaderLanguage::Glsl: return {"GLSL 3.30 and GLSL ES 3.00", "const float", "vec2", "vec3", "vec4", "fract"};
    // A global const in HLSL is a uniform unless it is static.
    case ShaderLanguage::Hlsl: return {"HLSL shader model 5", "static const float", "float2", "float3", "float4", "frac"};
    case ShaderLanguage::Godot: return {"Godot 3's shading language", "const float", "vec2", "vec3", "vec4", "fract"};
  }
  // Reached only by a value that is none of the enumerators; it falls back to GLSL, so the
  // function returns a usable dialect on every path.
  return DialectOf(ShaderLanguage::Glsl);
}

// A constant rounded once to binary32, refused beyond a float's range.
float Single(Extended value, const char* what) {
  // The test follows the conversion because a finite Extended can still become infinite as a
  // float. NaN is refused as well, so no "inf" or "nan" reaches the shader text.
  const auto single = static_cast<float>(value);
  if (!std::isfinite(single))
    throw std::range_error(std::string("The shader's ") + what + " is beyond the range of a float");
  return single;
}

// A float constant written in the fewest digits that give it back, always with a point (the C library's
// formatting would follow the user's locale).
std::string FloatLiteral(float single) {
  char text[64];
  // Without a format argument to_chars picks the shorter of plain and exponent notation, so both
  // forms have to be handled below.
  const auto [end, error] = std::to_chars(text, text + sizeof text, single);
  std::string literal(text, end);
  // A whole number comes out bare: 48 gives "48" and becomes "48.0". The "n" in the search set
  // keeps "inf" and "nan" from getting a point.
  if (literal.find_first_of(".en") == std::string::npos) literal += ".0";
  // An exponent form may lack a point too: "1e+10" becomes "1.0e+10", the point going before the
  // exponent.
  if (const auto e = literal.find('e'); e != std::string::npos && literal.find('.') == std::string::npos)
    literal.insert(e, ".0");
  return literal;
}

// Replaces every "$name" of `code` with its word.
std::string Substituted(std::string code, const Dialect& dialect) {
  // No name here is the beginning of another, so the order of the replacements does not matter. A
  // new placeholder needs an entry here and a field in Dialect.
  const std::pair<const char*, const char*> words[] = {{"$const", dialect.constant}, {"$vec2", dialect.vec2},
                                                      {"$vec3", dialect.vec3},       {"$vec4", dialect.vec4},
                                                      {"$fract", dialect.fract}};
  for (const auto& [from, to] : words) {
    // The search resumes where the word was just put, which ends because no replacement contains a
    // "$" name.
    for (std::size_t at = code.find(from); at != std::string::npos; at = code.find(from, at))
      code.replace(at, std::string_view(from).size(), to);
  }
  return code;
}

// Shared body of the shader. Its comments are part of the output, so placeholders in them are
// replaced too. The envelope u * u is 0 at both edges of the packet and 1 in its middle: with W =
// 18, rho = -9 gives q = 0 and u = 1, while rho = 0 gives q = 1 and u = 0. The normal repeats the
// height's steps and adds dh, the derivative of h by rho; it returns the flat normal where o has
// no length, since normalize(o) has no direction there.
constexpr const char* kFunctions = R"(
// The height at a pixel whose ripple-map texel is `texel`, at loop time t (frame f of N: t = f / N; the
// loop repeats with period 1), in the units of Ripplesmith's float output. Sample the map with nearest
// filtering, from a linear (not sRGB), uncompressed texture without mipmaps.
float ripplesmithHeight($vec4 texel, float t) {
  $vec2 o = 2.0 * texel.gb - 1.0;
  float r = RIPPLESMITH_RMAX * length(o);
  float radius = RIPPLESMITH_RMAX * texel.r;
  float a = $fract(t - texel.a);
  if (!(a < RIPPLESMITH_LIFE)) return 0.0;
  float p = a / RIPPLESMITH_LIFE;
  float rho = r - p * radius;
  if (!(rho > -RIPPLESMITH_PACKET && rho <= 0.0)) return 0.0;
  float q = (2.0 * rho + RIPPLESMITH_PACKET) / RIPPLESMITH_PACKET;
  float u = 1.0 - q * q;
  float theta = RIPPLESMITH_K * rho;
  float h = RIPPLESMITH_C1 * cos(theta) + RIPPLESMITH_C2 * cos(2.0 * theta) + RIPPLESMITH_C3 * cos(3.0 * theta) +
            RIPPLESMITH_C4 * cos(4.0 * theta);
  float left = 1.0 - p;
  return h * (u * u) * (left * left) / RIPPLESMITH_DIVISOR * RIPPLESMITH_GAIN;
}

// The unit normal at the same pixel, from the height's slope along the way out of the drop: (-gx, gy, 1)
// normalized, with gx, gy the slopes to the right and down (the map's rows run down) times `strength`:
// OpenGL's convention, green up.
$vec3 ripplesmithNormal($vec4 texel, float t, float strength) {
  $vec2 o = 2.0 * texel.gb - 1.0;
  float r = RIPPLESMITH_RMAX * length(o);
  float radius = RIPPLESMITH_RMAX * texel.r;
  float a = $fract(t - texel.a);
  if (!(a < RIPPLESMITH_LIFE) || !(length(o) > 0.0)) return $vec3(0.0, 0.0, 1.0);
  float p = a / RIPPLESMITH_LIFE;
  float rho = r - p * radius;
  if (!(rho > -RIPPLESMITH_PACKET && rho <= 0.0)) return $vec3(0.0, 0.0, 1.0);
  float q = (2.0 * rho + RIPPLESMITH_PACKET) / RIPPLESMITH_PACKET;
  float u = 1.0 - q * q;
  float theta = RIPPLESMITH_K * rho;
  float h = RIPPLESMITH_C1 * cos(theta) + RIPPLESMITH_C2 * cos(2.0 * theta) + RIPPLESMITH_C3 * cos(3.0 * theta) +
            RIPPLESMITH_C4 * cos(4.0 * theta);
  float dh = -RIPPLESMITH_K * (RIPPLESMITH_C1 * sin(theta) + 2.0 * RIPPLESMITH_C2 * sin(2.0 * theta) +
                               3.0 * RIPPLESMITH_C3 * sin(3.0 * theta) + 4.0 * RIPPLESMITH_C4 * sin(4.0 * theta));
  // d(u²)/dρ = 2u · (−2q) · 2 / W
  float slope = (dh * (u * u) - h * 8.0 * u * q / RIPPLESMITH_PACKET) * ((1.0 - p) * (1.0 - p)) /
                RIPPLESMITH_DIVISOR * RIPPLESMITH_GAIN * strength;
  $vec2 g = slope * normalize(o);
  return normalize($vec3(-g.x, g.y, 1.0));  // DirectX's convention, green down: $vec3(-g.x, -g.y, 1.0)
}
)";

}  // namespace

// The match is exact and case-sensitive: "GLSL" gives nothing.
std::optional<ShaderLanguage> ShaderLanguageNamed(std::string_view name) {
  if (name == "glsl") return ShaderLanguage::Glsl;
  if (name == "hlsl") return ShaderLanguage::Hlsl;
  if (name == "godot") return ShaderLanguage::Godot;
  return std::nullopt;
}

// The arithmetic stays in Extended until Single rounds each result, so no constant is derived from
// an already rounded one.
RippleConstants RippleConstantsOf(const WaveSettings& settings) {
  const RainSettings& rain = settings.xRain;
  DiscardingLog quiet;
  // The peak is computed even when Normalize is off, so a fault in it is reported either way.
  const Extended peak = LogPeak(settings, quiet, ".");
  // A peak of 0 would make the shader divide by zero, so it is replaced by 1.
  const Extended divisor = settings.xNormalize && peak != 0 ? peak : 1;
  // A drop's harmonic coefficients, of A = amplitude / 2, as a wave's are formed (reference_pixel.h).
  const Extended A = rain.amplitude / 2;
  // With amplitude 1, A is 0.5 and the powers are 0.25, 0.125 and 0.0625; the coefficients c1 to
  // c4 then come to 0.5, about 0.1693, 0.046875 and about 0.0208.
  const Extended A2 = A * A, A3 = A * A2, A4 = A2 * A2;
  RippleConstants c;
  // The map's red channel holds a drop's radius as a fraction of this, and its offsets are scaled
  // by it as well. Radius 48 with variation 0.3 gives 62.4.
  c.rmax = Single(rain::LargestRadius(rain.radius, rain.variation), "largest radius");
  c.waveLength = Single(rain.waveLength, "wavelength");
  c.rings = Single(rain.rings, "rings");
  c.life = Single(rain.life, "life");
  c.amplitude = Single(rain.amplitude, "amplitude");
  c.gain = Single(settings.xGain, "gain");
  c.divisor = Single(divisor, "divisor");
  // Multiplied from the settings, not from c.rings and c.waveLength, which are rounded already: 3
  // rings of 6 pixels give 18.
  c.packet = Single(static_cast<Extended>(rain.rings) * rain.waveLength, "packet width");
  c.k = Single(reference::kTwoPi / rain.waveLength, "wave number");
  c.c1 = Single(A, "first coefficient");
  c.c2 = Single(A2 / 2 + reference::k17_24 * A4, "second coefficient");
  c.c3 = Single(reference::k3_8 * A3, "third coefficient");
  c.c4 = Single(reference::k1_3 * A4, "fourth coefficient");
  return c;
}

// The constants are written before the functions because GLSL wants a name declared before its
// use.
std::string RippleShader(const WaveSettings& settings, ShaderLanguage language) {
  const Dialect dialect = DialectOf(language);
  const RippleConstants c = RippleConstantsOf(settings);
  std::string code = "// Ripplesmith: the ripple map's rain, played in " + std::string(dialect.name) +
                     ". Made by ripplesmith-render --shader\n// from the settings it was given; paste it into "
                     "a shader and call ripplesmithHeight or ripplesmithNormal.\n";
  // Writes one declaration with "$const" still in it. The note follows "//" on the same line, so
  // it must not contain a line break.
  const auto constant = [&](const char* name, float value, const char* note) {
    code += "$const " + std::string(name) + " = " + FloatLiteral(value) + ";  // " + note + "\n";
  };
  constant("RIPPLESMITH_RMAX", c.rmax, "the largest radius, radius x (1 + variation), in pixels");
  constant("RIPPLESMITH_WAVELENGTH", c.waveLength, "pixels between a drop's rings");
  constant("RIPPLESMITH_RINGS", c.rings, "rings in a drop's packet");
  constant("RIPPLESMITH_LIFE", c.life, "a drop's life, as a fraction of the loop");
  constant("RIPPLESMITH_AMPLITUDE", c.amplitude, "every drop's amplitude");
  constant("RIPPLESMITH_GAIN", c.gain, "the gain");
  constant("RIPPLESMITH_DIVISOR", c.divisor, "what Normalize divides by (1 without it)");
  constant("RIPPLESMITH_PACKET", c.packet, "W = rings x wavelength");
  constant("RIPPLESMITH_K", c.k, "k = 2 pi / wavelength");
  constant("RIPPLESMITH_C1", c.c1, "A = amplitude / 2");
  constant("RIPPLESMITH_C2", c.c2, "A^2 / 2 + 17/24 A^4");
  constant("RIPPLESMITH_C3", c.c3, "3/8 A^3");
  constant("RIPPLESMITH_C4", c.c4, "1/3 A^4");
  code += kFunctions;
  // Runs last, over the header, the declarations and the body together, so that the placeholders
  // in all of them are replaced.
  return Substituted(std::move(code), dialect);
}

}  // namespace heightfield
