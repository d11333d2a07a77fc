#pragma once

// The height model evaluated the plain way: one pixel at a time, one operation at a time, in the order of
// operations that fixes every gray level and every log line bit for bit. Render uses it as it stands;
// any faster path must reproduce it exactly and is tested against it.
//
// Every function takes a check policy, applied to the result of each floating-point operation:
// NoFaultChecks costs nothing and is what the pixel loop runs; ThrowAtFirstFault tests the fault flags after
// each operation and throws at the first one that raised a fault. Writing the evaluation once for both keeps
// the two from drifting apart.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "heightfield/rain.h"
#include "heightfield/wave_settings.h"
#include "numbers/floating_point_faults.h"

namespace heightfield::reference {

// The model's constants, with the exact bits its results depend on: the nearest Extended values to 2π,
// 17/24 and 1/3 (the last rounded up). 3/8 and 1/2 are exact.
inline constexpr Extended kTwoPi = 0xC90FDAA22168C235p-61L;
inline constexpr Extended k17_24 = 0xB555555555555555p-64L;
inline constexpr Extended k1_3 = 0xAAAAAAAAAAAAAAABp-65L;
inline constexpr Extended k3_8 = 0.375L;

// The gray every pixel has before it is set, and keeps when a fault stops the rendering first.
inline constexpr std::uint8_t kBackgroundGray = 127;

// GCC does not honour FENV_ACCESS: without a barrier it may compute a value after the flag test meant to
// cover it, or move a later computation ahead of the test. The empty assembly statement claims to read and
// rewrite `value` in memory and to touch all memory, so whatever produced `value` is finished before it and
// whatever uses `value` (or reads memory) starts after it. It emits no instruction beyond a store and load.
inline void FloatingPointBarrier(Extended& value) { __asm__ __volatile__("" : "+m"(value) : : "memory"); }

struct NoFaultChecks {
  Extended operator()(Extended value) const { return value; }
};

// The sticky flags only say that some fault happened, not which operation raised it first, and one fault
// often leads to another (a division by zero gives an infinity, and 0 × ∞ then is invalid). Testing after
// every operation names the first, as a machine stopping at the first faulting instruction would. The
// flags must have been cleared before the evaluation starts.
struct ThrowAtFirstFault {
  Extended operator()(Extended value) const {
    FloatingPointBarrier(value);
    numbers::ThrowOnFloatingPointFault();
    FloatingPointBarrier(value);
    return value;
  }
};

// Runs `evaluate` (a function of a check policy) unchecked, with the flags cleared before and tested once
// after, and gives its value; when the flags show a fault, runs it again testing after every operation,
// which throws the FloatingPointError of the first operation that faulted. (Should the re-run not fault,
// which for the same operations on the same values it does, the fault first seen is thrown.)
template <class Evaluation>
Extended FirstFaultChecked(Evaluation evaluate) {
  numbers::ClearFloatingPointFaults();
  Extended value = evaluate(NoFaultChecks{});
  FloatingPointBarrier(value);
  if (const auto fault = numbers::RaisedFloatingPointFault()) {
    numbers::ClearFloatingPointFaults();
    evaluate(ThrowAtFirstFault{});
    throw numbers::FloatingPointError(*fault);
  }
  return value;
}

// The four terms one wave of amplitude `amplitude` adds to the peak, at its crest.
template <class Check>
Extended AddPeakTerms(Extended peak, Extended amplitude, Check check) {
  const Extended A = check(amplitude / 2);
  // Powers by multiplication, each product rounded: negative amplitudes keep their sign in A and A³.
  const Extended A2 = check(A * A);
  const Extended A3 = check(A * A2);
  const Extended A4 = check(A2 * A2);
  // Every term is multiplied by the cosine of a zero phase; it is 1, so the products are exact.
  const Extended c = check(std::cos(Extended{0}));

  peak = check(peak + check(A * c));

  const Extended halfA2 = check(A2 / 2);
  const Extended quartic = check(k17_24 * A4);
  const Extended second = check(halfA2 + quartic);
  peak = check(peak + check(second * c));

  const Extended third = check(k3_8 * A3);
  peak = check(peak + check(third * c));

  const Extended fourth = check(k1_3 * A4);
  return check(peak + check(fourth * c));
}

// The peak of the model: the height of all four waves at their crests, term by term; with rain, then the
// terms of one wave as strong as the strongest drop can be, amplitude × (1 + variation). The settings
// arrays hold at least kWaveCount elements.
template <class Check>
Extended Peak(const WaveSettings& settings, Check check) {
  Extended peak = 0;
  for (std::size_t i = 0; i < kWaveCount; ++i) peak = AddPeakTerms(peak, settings.xAmplitude[i], check);
  const RainSettings& rain = settings.xRain;
  if (rain.drops > 0) {
    const Extended strongest = check(rain.amplitude * check(1 + rain.variation));
    peak = AddPeakTerms(peak, strongest, check);
  }
  return peak;
}

// The phase shift φ' of wave `wave` in frame `frame` of the loop (0 ≤ frame < xFrames): its polarity's φ
// (0, or 1/2 for a false polarity) plus m/N, where N is the frame count and m = (cycles × frame) mod N in
// [0, N), exact. m/N is one division of the two exact integers and the sum one addition; for m = 0 (every
// wave of frame 0, and of a still picture) φ' is φ itself, so frame 0 is the still picture bit for bit.
template <class Check>
Extended PhaseShift(const WaveSettings& settings, std::size_t wave, int frame, Check check) {
  const Extended phi = settings.xPolarity[wave] ? Extended{0} : Extended{0.5L};
  const std::int64_t frames = settings.xFrames;
  if (frames <= 1 || frame == 0) return phi;
  // |cycles × frame| < 2^62: no overflow; % keeps the sign of the dividend, so negatives are moved up.
  std::int64_t m = (std::int64_t{settings.xCycles[wave]} * frame) % frames;
  if (m < 0) m += frames;
  if (m == 0) return phi;
  return check(phi + check(static_cast<Extended>(m) / static_cast<Extended>(frames)));
}

// The height of a train of amplitude 2A at phase θ, a wave's or a drop's: A·cos θ + (A²/2 + (17/24)·A⁴)·cos 2θ
// + (3/8)·A³·cos 3θ + (1/3)·A⁴·cos 4θ, powers by multiplication, summed in that order.
template <class Check>
Extended HarmonicHeight(Extended A, Extended theta, Check check) {
  const Extended A2 = check(A * A);
  const Extended A3 = check(A * A2);
  const Extended A4 = check(A2 * A2);

  const Extended term1 = check(A * check(std::cos(theta)));

  const Extended halfA2 = check(A2 / 2);
  const Extended quartic = check(k17_24 * A4);
  const Extended coefficient2 = check(halfA2 + quartic);
  const Extended theta2 = check(2 * theta);
  const Extended term2 = check(coefficient2 * check(std::cos(theta2)));

  const Extended coefficient3 = check(k3_8 * A3);
  const Extended theta3 = check(3 * theta);
  const Extended term3 = check(coefficient3 * check(std::cos(theta3)));

  const Extended coefficient4 = check(k1_3 * A4);
  const Extended theta4 = check(4 * theta);
  const Extended term4 = check(coefficient4 * check(std::cos(theta4)));

  return check(check(check(term1 + term2) + term3) + term4);
}

// The attenuated height of wave `wave` at squared distance `d2` from its centre, in a frame whose phase
// shift is `phi` (PhaseShift).
template <class Check>
Extended WaveHeightAt(const WaveSettings& settings, std::size_t wave, std::uint64_t d2, Extended phi, Check check) {
  const Extended r = check(std::sqrt(static_cast<Extended>(d2)));

  const Extended A = check(settings.xAmplitude[wave] / 2);
  const Extended waveLength = settings.xWaveLength[wave];
  const Extended k = check(kTwoPi / waveLength);
  const Extended kr = check(k * r);
  const Extended shift = check(kTwoPi * phi);
  const Extended theta = check(kr - shift);

  const Extended h = HarmonicHeight(A, theta, check);

  // Attenuation b^(-1/2): a base of exactly 0 (r equal to a negative wavelength's magnitude) gives the
  // factor 0 rather than the pole of the power; a negative base (r beyond it) makes the power invalid.
  const Extended base = check(1 + check(r / waveLength));
  const Extended factor = base == 0 ? Extended{0} : check(std::pow(base, Extended{-0.5L}));
  return check(h * factor);
}

// The offset from pixel coordinate p to a centre at c on a tile of side `side`: the offset to the nearest
// of the centre's images repeated every `side` pixels, in (−side/2, side/2]. Exact integers.
inline std::int64_t TileOffset(std::int64_t c, int p, int side) {
  std::int64_t t = (c - p) % side;
  if (t < 0) t += side;
  return 2 * t <= side ? t : t - side;
}

// The height of wave `wave` at pixel (x, y) of frame `frame`; x and y lie in 0..kMaxPictureSide (render.h).
// On a tile (xTile, side S = xTextureSize[0]) the distance is to the nearest image of the centre, and a
// wave reaches only within S/2 of it: beyond, it adds +0 and none of its operations is carried out (so it
// cannot fault there); within, its height is multiplied by w = (1 − q)², q = 4d²/S², which falls to 0 with
// zero slope at S/2, so the picture repeats without a seam in height or slope.
template <class Check>
Extended WaveHeight(const WaveSettings& settings, std::size_t wave, int x, int y, int frame, Check check) {
  if (!settings.xTile) {
    // The squared distance in 64-bit integers: |dx| and |dy| stay below 2^31 + 2^15, so each square is below
    // 2^63 and their sum below 2^64, and every 64-bit integer converts exactly to Extended's 64-bit
    // significand. 32-bit arithmetic would wrap for centres far outside the texture.
    const std::int64_t dx = std::int64_t{settings.Xo[wave]} - x;
    const std::int64_t dy = std::int64_t{settings.Yo[wave]} - y;
    const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
    return WaveHeightAt(settings, wave, d2, PhaseShift(settings, wave, frame, check), check);
  }
  const int side = settings.xTextureSize[0];
  const std::int64_t dx = TileOffset(settings.Xo[wave], x, side);
  const std::int64_t dy = TileOffset(settings.Yo[wave], y, side);
  // |dx|, |dy| ≤ S/2 ≤ 2^14: every product here is exact in 64-bit integers and in Extended.
  const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx + dy * dy);
  const std::int64_t sideSquared = std::int64_t{side} * side;
  if (4 * static_cast<std::int64_t>(d2) >= sideSquared) return Extended{0};
  const Extended h = WaveHeightAt(settings, wave, d2, PhaseShift(settings, wave, frame, check), check);
  const Extended q = check(static_cast<Extended>(4 * d2) / static_cast<Extended>(sideSquared));
  const Extended oneLess = check(1 - q);
  const Extended w = check(oneLess * oneLess);
  return check(h * w);
}

// The height a present drop of `rain` adds at pixel (x, y) to `sum`. It reaches the pixel only where its
// packet lies, −W < ρ ≤ 0 with ρ = r − F; there h = A·cos θ + c₂·cos 2θ + c₃·cos 3θ + c₄·cos 4θ, θ = k·ρ,
// with the coefficients of A = A_j / 2 formed as a wave's, times the packet's envelope w_s = (1 − q²)²,
// q = (2ρ + W) / W (0 with zero slope at both ends), times the drop's fade w_t. Elsewhere it adds nothing:
// none of its operations is carried out and `sum` is given back as it is, so a −0 sum stays −0 rather
// than becoming +0.
template <class Check>
Extended AddDrop(const rain::RainFrame& rain, const rain::PresentDrop& drop, Extended sum, int x, int y, Check check) {
  std::int64_t dx = std::int64_t{drop.x} - x;
  std::int64_t dy = std::int64_t{drop.y} - y;
  if (rain.tile()) {
    dx = TileOffset(drop.x, x, rain.side());
    dy = TileOffset(drop.y, y, rain.side());
  }
  // |dx| and |dy| stay below 2^32: each square below 2^64 / 2, their sum exact in 64 bits and in Extended.
  const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx) + static_cast<std::uint64_t>(dy * dy);
  const Extended r = check(std::sqrt(static_cast<Extended>(d2)));
  const Extended rho = check(r - drop.front);
  const Extended W = rain.packetWidth();
  if (!(rho > -W && rho <= 0)) return sum;

  const Extended q = check(check(check(2 * rho) + W) / W);
  const Extended u = check(1 - check(q * q));
  const Extended ws = check(u * u);

  const Extended theta = check(rain.waveNumber() * rho);
  const Extended A = check(drop.amplitude / 2);
  Extended h = HarmonicHeight(A, theta, check);
  h = check(h * ws);
  h = check(h * drop.fade);
  return check(sum + h);
}

// The heights the present drops of a frame add at pixel (x, y) to `sum`, the four waves' sum, drop after
// drop in increasing j. Only the drops the frame's index names for the pixel are looked at: the others
// cannot reach it, and add nothing.
template <class Check>
Extended AddDrops(const rain::RainFrame& rain, Extended sum, int x, int y, Check check) {
  const std::vector<rain::PresentDrop>& drops = rain.drops();
  for (const std::uint32_t index : rain.Candidates(x, y)) sum = AddDrop(rain, drops[index], sum, x, y, check);
  return sum;
}

// The scaled height v of pixel (x, y) of frame `frame`: the four wave heights summed left to right, then
// the drops of `rain` (the settings' rain in that frame; null when there is none) added, divided by a
// non-zero peak when normalizing, times the gain and 128.
template <class Check>
Extended ScaledHeight(const WaveSettings& settings, const rain::RainFrame* rain, Extended peak, int x, int y, int frame,
                      Check check) {
  // All four waves, also those of amplitude 0: their wavelength can still fault.
  std::array<Extended, kWaveCount> h{};
  for (std::size_t i = 0; i < kWaveCount; ++i) h[i] = WaveHeight(settings, i, x, y, frame, check);
  Extended sum = check(check(check(h[0] + h[1]) + h[2]) + h[3]);
  if (rain != nullptr) sum = AddDrops(*rain, sum, x, y, check);
  if (settings.xNormalize && peak != 0) sum = check(sum / peak);
  const Extended gain = check(settings.xGain * 128);
  return check(gain * sum);
}

// The scaled height of settings without rain (xRain.drops = 0); with rain the frame's drops are needed,
// and asking without them is a programming fault.
template <class Check>
Extended ScaledHeight(const WaveSettings& settings, Extended peak, int x, int y, int frame, Check check) {
  if (settings.xRain.drops > 0) throw std::logic_error("rain needs its frame's drops (rain::RainFrame)");
  return ScaledHeight(settings, nullptr, peak, x, y, frame, check);
}

// The gray level of a scaled height: truncated toward zero inside (-128, 128), clamped to ±128 by its sign
// outside, offset by 127. Level -128 would be gray -1 and is painted black.
inline std::uint8_t GrayLevel(Extended v) {
  int level = 0;
  if (std::fabs(v) < 128) {
    level = static_cast<int>(v);
  } else {
    level = v > 0 ? 128 : -128;
  }
  return static_cast<std::uint8_t>(std::clamp(127 + level, 0, 255));
}

// The 16-bit level of a scaled height: floor(256·v) + 32768 clamped to 0..65535, so v = −128 is 0, v = 0
// is 32768 and v from 127.99609375 up is 65535. 256·v is exact; the clamps are tested first so that no
// flag is raised for a huge v.
inline std::uint16_t Height16(Extended v) {
  if (v >= 128) return 65535;
  if (!(v > -128)) return 0;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::floor(256 * v)) + 32768);
}

// The height v / 128 (exact) rounded once to nearest binary32: not clamped, so a huge v gives an infinity
// and a tiny one a binary32 subnormal or a signed zero. The conversion may raise the overflow, underflow
// and inexact flags; callers that test flags later clear them.
inline float HeightFloat(Extended v) { return static_cast<float>(v / 128); }

// The height v / 128 rounded to double; raises flags as HeightFloat does.
inline double HeightDouble(Extended v) { return static_cast<double>(v / 128); }

// The sample of each kind a renderer stores for a scaled height.
inline void ToSample(Extended v, std::uint8_t& sample) { sample = GrayLevel(v); }
inline void ToSample(Extended v, std::uint16_t& sample) { sample = Height16(v); }
inline void ToSample(Extended v, float& sample) { sample = HeightFloat(v); }
inline void ToSample(Extended v, double& sample) { sample = HeightDouble(v); }

// The sample of height 0, which every pixel has before it is set and keeps when a fault or a cancel stops
// the rendering first: gray 127, level 32768, height 0.
template <class Sample>
Sample BackgroundSample() {
  Sample sample{};
  ToSample(Extended{0}, sample);
  return sample;
}

}  // namespace heightfield::reference
